#include "engine/ZKVFileInfo.h"

ZKVInfoNode* buildFileInfo(ZKVObject*) { return nullptr; }
