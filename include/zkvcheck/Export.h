#pragma once

// Marks the classes and functions that the shared library exports; every other
// symbol is compiled with hidden visibility. Building the library and using it
// take the same mark.
#define ZKV_API __attribute__((visibility("default")))
