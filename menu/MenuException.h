// The exceptions of the menu chunk reader. They are thrown by value and
// caught by reference: catch (const MenuException& e) also receives a
// MenuVersionException.
#pragma once

#include <string>

class MenuException {
public:
    explicit MenuException(const std::wstring& message) : message_(message) {}

    // A copy of the message for the caller to keep.
    std::wstring getMessage() const { return message_; }

private:
    std::wstring message_;
};

// A MENU chunk whose menu version is newer than the reader supports.
class MenuVersionException : public MenuException {
public:
    explicit MenuVersionException(const std::wstring& message) : MenuException(message) {}
};
