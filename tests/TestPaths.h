#pragma once

#include <string>

// Where the committed sample files live, and a scratch folder for files a test writes.
std::string testDataPath(const std::string& name);
std::string scratchPath(const std::string& name);
