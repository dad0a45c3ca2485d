// A shared library opened by its path, its symbols looked up by name, closed
// when the owner goes: dlopen on Linux and macOS, LoadLibraryW on Windows. The
// one place the host layer and the test hosts of every format touch the
// system's loader. It knows no plug-in format: a format's host asks it for its
// own entry point (GetPluginFactory, lv2_descriptor, clap_entry) by name. A
// failure keeps the loader's own reason (dlerror's text, or GetLastError's
// code with the system's words for it).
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
    explicit Library(const char* path) { open(path); }
    explicit Library(const std::string& path) { open(path); }
#if defined(_WIN32)
    explicit Library(const std::wstring& path) { open(path); }
#endif
    ~Library() { close(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Opens the library at path (UTF-8 text on every system); false with
    // error() saying why. Whatever was open before is closed first.
    bool open(const char* path) { return open(std::string(path ? path : "")); }
#if defined(_WIN32)
    bool open(const std::string& path) { return openWide(widen(path), path); }
    bool open(const std::wstring& path) { return openWide(path, narrow(path)); }
#else
    bool open(const std::string& path)
    {
        close();
        path_ = path;
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        const char* why = handle_ ? nullptr : dlerror();
        error_ = handle_ ? std::string() : why ? why : "dlopen failed for " + path;
        return handle_ != nullptr;
    }
#endif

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

    // The address of an exported symbol (null when there is none).
    void* symbol(const char* name) const
    {
        if (!handle_ || !name)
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
    // An object the library exports (a table such as clap_entry), as a T*.
    template <typename T>
    T* object(const char* name) const
    {
        return static_cast<T*>(symbol(name));
    }
    // The message for an entry point the library lacks.
    std::string missing(const char* name) const
    {
        return path_ + " exports no " + (name ? name : "(null)");
    }

    bool isOpen() const { return handle_ != nullptr; }
    void* handle() const { return handle_; }
    const std::string& path() const { return path_; } // as last given to open, UTF-8
    const std::string& error() const { return error_; }
    unsigned long errorCode() const { return errorCode_; } // Windows: GetLastError of a failed open

private:
#if defined(_WIN32)
    bool openWide(const std::wstring& wide, const std::string& utf8)
    {
        close();
        path_ = utf8;
        handle_ = LoadLibraryW(wide.c_str());
        errorCode_ = handle_ ? 0 : GetLastError();
        error_ = handle_ ? std::string() : "LoadLibrary failed with error " + std::to_string(errorCode_) + systemText(errorCode_);
        return handle_ != nullptr;
    }
    static std::wstring widen(const std::string& s)
    {
        if (s.empty())
            return std::wstring();
        int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
        std::wstring w(n > 0 ? n : 0, L'\0');
        if (n > 0)
            MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
        return w;
    }
    static std::string narrow(const std::wstring& w)
    {
        if (w.empty())
            return std::string();
        int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
        std::string s(n > 0 ? n : 0, '\0');
        if (n > 0)
            WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
        return s;
    }
    // ": " and the system's words for a GetLastError code, or nothing.
    static std::string systemText(unsigned long code)
    {
        char buffer[512];
        DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                                 sizeof buffer, nullptr);
        while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r' || buffer[n - 1] == ' ' || buffer[n - 1] == '.'))
            --n;
        return n > 0 ? ": " + std::string(buffer, n) : std::string();
    }
#endif

    void* handle_ = nullptr;
    std::string path_;
    std::string error_;
    unsigned long errorCode_ = 0;
};

} // namespace vhost
