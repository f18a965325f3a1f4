// Number-to-text conversions, the byte mappings between narrow and wide text,
// and the two file facts the engine asks of the file system.
#pragma once

#include <cstdint>
#include <string>

std::string intToString(int value);
std::string floatToString(float value);
std::string doubleToString(double value);
std::wstring intToWString(int value);

// Each byte becomes the character of the same value (0-255).
std::wstring widen(const std::string& text);
// Each character becomes its low 8 bits.
std::string narrow(const std::wstring& text);

bool fileExists(const std::wstring& path);
uint64_t getFileSize(const std::wstring& path);

// The bytes the file system uses for a wide path (UTF-8; lone surrogates as U+FFFD).
std::string pathToNative(const std::wstring& path);
