#pragma once

// Marks the classes and functions that the shared library exports; every other
// symbol is compiled with hidden visibility.
#if defined(ZKV_BUILDING_LIBRARY)
#define ZKV_API __attribute__((visibility("default")))
#else
#define ZKV_API __attribute__((visibility("default")))
#endif
