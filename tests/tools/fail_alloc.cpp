// Preloaded into the host by its tests, as a memory limit would: malloc
// refuses requests of at least ZKV_FAIL_ALLOC_FROM bytes once
// ZKV_FAIL_ALLOC_ALLOWED of them (default 0) have been granted.
#include <cerrno>
#include <cstdlib>

extern "C" void* __libc_malloc(size_t size);

namespace {

size_t settingOf(const char* name, size_t otherwise) {
    const char* text = std::getenv(name);
    return text ? static_cast<size_t>(std::strtoull(text, nullptr, 10)) : otherwise;
}

}  // namespace

extern "C" void* malloc(size_t size) {
    static const size_t from = settingOf("ZKV_FAIL_ALLOC_FROM", static_cast<size_t>(-1));
    static size_t allowed = settingOf("ZKV_FAIL_ALLOC_ALLOWED", 0);
    if (size >= from) {
        if (allowed == 0) {
            errno = ENOMEM;
            return nullptr;
        }
        --allowed;
    }
    return __libc_malloc(size);
}
