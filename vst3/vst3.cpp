// Module entry and exit on each platform, and the factory export. On the first
// entry the module finds its own directory and the bundle's Resources folder.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vst3/module.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

static int32_t refs;
static char* bindir;
static char* datadir;

const char* getBindirCb() { return bindir; }
const char* getDatadirCb() { return datadir; }

static void releaseDirs()
{
    free(bindir);
    free(datadir);
    bindir = nullptr;
    datadir = nullptr;
}

#if !defined(_WIN32)

// A heap block of exactly the formatted size, or null.
static char* x_asprintf(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    if (n < 0)
        return nullptr;
    char* s = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
    if (!s)
        return nullptr;
    va_start(ap, format);
    vsprintf(s, format, ap);
    va_end(ap);
    return s;
}

// The last exit releases the paths. It reports success like every other exit:
// the module contract defines the result as success, not as "still entered".
static bool vstExit()
{
    refs -= 1;
    if (refs != 0)
        return true;
    releaseDirs();
    return true;
}

static bool vstEntry()
{
    if (refs != 0) {
        refs += 1;
        return true;
    }
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&vstExit), &info) || !info.dli_fname)
        return false;
    char* path = realpath(info.dli_fname, nullptr);
    if (!path)
        return false;
    // The module sits in <bundle>/Contents/<platform>/: both cuts need a separator.
    char* cut = strrchr(path, '/');
    if (!cut) {
        free(path);
        return false;
    }
    *cut = '\0';
    bindir = strdup(path);
    if (!bindir) {
        free(path);
        return false;
    }
    cut = strrchr(path, '/');
    if (!cut) {
        releaseDirs();
        free(path);
        return false;
    }
    *cut = '\0';
    datadir = x_asprintf("%s/Resources", path);
    free(path);
    if (!datadir) {
        releaseDirs();
        return false;
    }
    refs += 1;
    return true;
}

#if defined(__APPLE__)
VST3_EXPORT bool bundleEntry(void*) { return vstEntry(); }
VST3_EXPORT bool bundleExit() { return vstExit(); }
#else
VST3_EXPORT bool ModuleEntry(void*) { return vstEntry(); }
VST3_EXPORT bool ModuleExit() { return vstExit(); }
#endif

#else // _WIN32

// Long paths are allowed: the loader may report more than MAX_PATH characters.
static constexpr DWORD modulePathCapacity = 32768;

static BOOL vstAttach()
{
    if (refs != 0) {
        refs += 1;
        return TRUE;
    }
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&bindir), &module))
        return FALSE;
    char* path = static_cast<char*>(malloc(modulePathCapacity));
    if (!path)
        return FALSE;
    DWORD n = GetModuleFileNameA(module, path, modulePathCapacity);
    // 0 is failure; a full buffer means the name was cut short.
    if (n == 0 || n >= modulePathCapacity) {
        free(path);
        return FALSE;
    }
    char* cut = strrchr(path, '\\');
    if (!cut) {
        free(path);
        return FALSE;
    }
    *cut = '\0';
    size_t len = strlen(path);
    bindir = static_cast<char*>(malloc(len + 1));
    if (!bindir) {
        free(path);
        return FALSE;
    }
    memcpy(bindir, path, len + 1);
    cut = strrchr(path, '\\');
    if (!cut) {
        releaseDirs();
        free(path);
        return FALSE;
    }
    *cut = '\0';
    datadir = static_cast<char*>(malloc(strlen(path) + 11));
    if (!datadir) {
        releaseDirs();
        free(path);
        return FALSE;
    }
    sprintf(datadir, "%s%s", path, "\\Resources");
    free(path);
    refs += 1;
    return TRUE;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        return vstAttach();
    if (reason == DLL_PROCESS_DETACH) {
        refs -= 1;
        if (refs == 0)
            releaseDirs();
    }
    return TRUE;
}

#endif

VST3_EXPORT void* GetPluginFactory() { return &factory; }
