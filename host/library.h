// A shared library opened by its path, its symbols looked up by name, closed
// when the owner goes: dlopen on Linux and macOS, LoadLibraryW on Windows. The
// one place the host layer touches the system's loader; a failure keeps the
// loader's own reason (dlerror's text, or GetLastError's code).
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <string>

namespace vhost {

class Library {
public:
#if defined(_WIN32)
    using Path = std::wstring;
#else
    using Path = std::string;
#endif

    Library() = default;
    explicit Library(const Path& path) { open(path); }
    ~Library() { close(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool open(const Path& path)
    {
        close();
#if defined(_WIN32)
        handle_ = LoadLibraryW(path.c_str());
        errorCode_ = handle_ ? 0 : GetLastError();
        error_ = handle_ ? std::string() : "LoadLibrary failed with error " + std::to_string(errorCode_);
#else
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        const char* why = handle_ ? nullptr : dlerror();
        error_ = handle_ ? std::string() : why ? why : "unknown error";
#endif
        return handle_ != nullptr;
    }

    void close()
    {
        if (handle_) {
#if defined(_WIN32)
            FreeLibrary(static_cast<HMODULE>(handle_));
#else
            dlclose(handle_);
#endif
        }
        handle_ = nullptr;
    }

    void* symbol(const char* name) const
    {
        if (!handle_)
            return nullptr;
#if defined(_WIN32)
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
        return dlsym(handle_, name);
#endif
    }
    // A function the library exports, as type F (null when it has none).
    template <typename F>
    F function(const char* name) const
    {
        return reinterpret_cast<F>(symbol(name));
    }

    void* handle() const { return handle_; }
    const std::string& error() const { return error_; }
    unsigned long errorCode() const { return errorCode_; } // Windows: GetLastError of a failed open

private:
    void* handle_ = nullptr;
    std::string error_;
    unsigned long errorCode_ = 0;
};

} // namespace vhost
