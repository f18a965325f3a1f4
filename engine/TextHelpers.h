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

// The bytes the file system uses for a wide path: UTF-8 of its characters,
// whether a character above U+FFFF comes in one wchar_t or as a surrogate
// pair. A lone U+DC80-U+DCFF stands for the byte 0x80-0xFF of a name that is
// not UTF-8 (the form hosts give such bytes); other lone surrogates become
// U+FFFD.
std::string pathToNative(const std::wstring& path);

// Appends the UTF-8 form of c (up to 0x1FFFFF, in at most four bytes).
void appendUtf8(std::string& out, uint32_t c);
