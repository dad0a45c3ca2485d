// ostrilo-moduleinfo: loads a built VST 3 module, asks its factory what it
// holds and writes the bundle's Contents/Resources/moduleinfo.json from the
// answers, so that hosts can list the classes without loading the module.
//
// Usage: ostrilo-moduleinfo MODULE_OR_BUNDLE OUTPUT.json [--name NAME] [--version VERSION]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/hex.h"
#include "host/vst3_host.h"

namespace {

// Data flows one way through main: the command line names a module, the loaded module's factory
// fills a list of ClassEntry records, and the list is turned into JSON text in memory. The output
// is opened once that text is complete, so a failure while loading or querying leaves an existing
// file untouched. Name and version come from the options or, without them, from the bundle folder
// and the classes, which is why both are settled after loading. Errors go through fail, which ends
// the process with status 1.
const char* const kProgram = "ostrilo-moduleinfo";

// std::exit does not destroy the caller's locals, the loaded module among them, so cleanup that
// matters must come before the call, as with the unlink at the end of main.
[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    std::exit(1);
}

// Returns s as a JSON string, quotation marks included. Bytes from 0x20 up, other than the quote
// and the backslash, pass unchanged, so UTF-8 sequences stay whole.
std::string quote(const std::string& s)
{
    std::string o = "\"";
    // The unsigned type matters: as a signed char, a UTF-8 byte such as 0xC3 would be negative,
    // pass the test for less than 0x20 and be escaped as a control character.
    for (unsigned char c : s) {
        switch (c) {
        case '"': o += "\\\""; break;
        case '\\': o += "\\\\"; break;
        case '\n': o += "\\n"; break;
        case '\r': o += "\\r"; break;
        case '\t': o += "\\t"; break;
        default:
            if (c < 0x20) {
                char b[8];
                std::snprintf(b, sizeof b, "\\u%04x", c);
                o += b;
            } else {
                o += static_cast<char>(c);
            }
        }
    }
    return o + "\"";
}

// Keeps empty parts: "a||b" gives three, a trailing separator adds an empty last one, and an empty
// string gives one empty part rather than none.
std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t cut = s.find(sep, start);
        parts.push_back(s.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
        if (cut == std::string::npos)
            break;
        start = cut + 1;
    }
    return parts;
}

// Common form for the three kinds of class description a factory can give. Fields that the older
// kinds lack keep their empty or zero defaults.
struct ClassEntry {
    std::string cid, category, name, vendor, version, sdkVersion, subCategories;
    unsigned classFlags = 0;
    int cardinality = 0;
};

// The bundle folder's name without .vst3, when the module sits in one.
std::string bundleNameOf(const std::string& path, const vhost::Module& module)
{
    std::string bundle = module.bundlePath();
    if (bundle.empty()) {
        // <bundle>/Contents/<platform>/<module>
        std::string p = module.file();
        // Each pass cuts one path component: /x/A.vst3/Contents/p/A.so becomes /x/A.vst3 after
        // three. A path that runs out of slashes becomes empty and then fails the suffix test
        // below.
        for (int i = 0; i < 3 && !p.empty(); ++i) {
            size_t cut = p.rfind('/');
            p = cut == std::string::npos ? "" : p.substr(0, cut);
        }
        bundle = p;
    }
    std::string name = vhost::baseName(bundle);
    if (!vhost::endsWith(name, ".vst3"))
        fail("'" + path + "' is not inside a .vst3 bundle: give --name");
    // The suffix test above guarantees at least five characters, so the subtraction cannot wrap.
    return name.substr(0, name.size() - 5);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> positional;
    std::string name, version;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option in last place has no value to take, so it falls through to the unknown option
        // error. When an option is repeated, the last value wins.
        if ((a == "--name" || a == "--version") && i + 1 < argc)
            (a == "--name" ? name : version) = argv[++i];
        else if (a.rfind("--", 0) == 0)
            fail("unknown option '" + a + "'");
        else
            positional.push_back(a);
    }
    if (positional.size() != 2)
        fail("usage: ostrilo-moduleinfo MODULE_OR_BUNDLE OUTPUT.json [--name NAME] [--version VERSION]");
    const std::string path = positional[0], output = positional[1];

    vhost::Module module;
    std::string error;
    if (!module.load(path, error))
        fail(error);
    // An empty --name counts as not given. This has to follow the load, because the bundle name is
    // read from the module.
    if (name.empty())
        name = bundleNameOf(path, module);

    Steinberg::IPluginFactory* f = module.factory();
    Steinberg::PFactoryInfo fi{};
    if (f->getFactoryInfo(&fi) != Steinberg::kResultOk)
        fail("the factory gives no factory description");
    const std::string factoryVendor = vhost::text8(fi.vendor, sizeof fi.vendor);

    std::vector<ClassEntry> classes;
    const Steinberg::int32 count = f->countClasses();
    for (Steinberg::int32 i = 0; i < count; ++i) {
        ClassEntry c;
        // The richest description the factory supports is used, and one kind serves all classes. A
        // single class that cannot be described ends the run, so no partial list is written.
        if (module.factory3()) {
            Steinberg::PClassInfoW w{};
            if (module.factory3()->getClassInfoUnicode(i, &w) != Steinberg::kResultOk)
                fail("the factory gives no description of class " + std::to_string(i));
            c.cid = vhost::hex(w.cid, 16, true);
            c.category = vhost::text8(w.category, sizeof w.category);
            // The wide fields are measured in 16-bit units, not bytes: sizeof would give 128 here
            // and read past the array's 64 units.
            c.name = vhost::utf8(reinterpret_cast<const char16_t*>(w.name), 64);
            c.vendor = vhost::utf8(reinterpret_cast<const char16_t*>(w.vendor), 64);
            c.version = vhost::utf8(reinterpret_cast<const char16_t*>(w.version), 64);
            c.sdkVersion = vhost::utf8(reinterpret_cast<const char16_t*>(w.sdkVersion), 64);
            c.subCategories = vhost::text8(w.subCategories, sizeof w.subCategories);
            c.classFlags = w.classFlags;
            c.cardinality = w.cardinality;
        } else if (module.factory2()) {
            Steinberg::PClassInfo2 c2{};
            if (module.factory2()->getClassInfo2(i, &c2) != Steinberg::kResultOk)
                fail("the factory gives no description of class " + std::to_string(i));
            c.cid = vhost::hex(c2.cid, 16, true);
            c.category = vhost::text8(c2.category, sizeof c2.category);
            c.name = vhost::text8(c2.name, sizeof c2.name);
            c.vendor = vhost::text8(c2.vendor, sizeof c2.vendor);
            c.version = vhost::text8(c2.version, sizeof c2.version);
            c.sdkVersion = vhost::text8(c2.sdkVersion, sizeof c2.sdkVersion);
            c.subCategories = vhost::text8(c2.subCategories, sizeof c2.subCategories);
            c.classFlags = c2.classFlags;
            c.cardinality = c2.cardinality;
        } else {
            // This oldest form has no vendor, version, SDK version, subcategories or flags, so the
            // vendor is filled in from the factory below and the rest keep their defaults.
            Steinberg::PClassInfo c1{};
            if (f->getClassInfo(i, &c1) != Steinberg::kResultOk)
                fail("the factory gives no description of class " + std::to_string(i));
            c.cid = vhost::hex(c1.cid, 16, true);
            c.category = vhost::text8(c1.category, sizeof c1.category);
            c.name = vhost::text8(c1.name, sizeof c1.name);
            c.cardinality = c1.cardinality;
        }
        if (c.vendor.empty())
            c.vendor = factoryVendor; // a class without its own vendor has the factory's
        classes.push_back(c);
    }
    // Takes the first non-empty version among the audio effect classes: with "" and then "1.2",
    // the result is "1.2". If there is none, the file gets an empty version string.
    if (version.empty()) {
        for (const ClassEntry& c : classes)
            if (c.category == kVstAudioEffectClass && version.empty())
                version = c.version;
    }

    auto flag = [&](Steinberg::int32 bit) { return (fi.flags & bit) ? "true" : "false"; };
    std::string j = "{\n";
    j += "  \"Name\": " + quote(name) + ",\n";
    j += "  \"Version\": " + quote(version) + ",\n";
    j += "  \"Factory Info\": {\n";
    j += "    \"Vendor\": " + quote(factoryVendor) + ",\n";
    j += "    \"URL\": " + quote(vhost::text8(fi.url, sizeof fi.url)) + ",\n";
    j += "    \"E-Mail\": " + quote(vhost::text8(fi.email, sizeof fi.email)) + ",\n";
    j += "    \"Flags\": {\n";
    // flag returns a plain char pointer, and two of those cannot be added, so the line starts from
    // a std::string.
    j += std::string("      \"Unicode\": ") + flag(Steinberg::PFactoryInfo::kUnicode) + ",\n";
    j += std::string("      \"Classes Discardable\": ") + flag(Steinberg::PFactoryInfo::kClassesDiscardable) + ",\n";
    j += std::string("      \"Component Non Discardable\": ") +
         flag(Steinberg::PFactoryInfo::kComponentNonDiscardable) + "\n";
    j += "    }\n";
    j += "  },\n";
    j += "  \"Classes\": [";
    for (size_t i = 0; i < classes.size(); ++i) {
        const ClassEntry& c = classes[i];
        // The comma goes before every entry but the first, because JSON allows none after the
        // last.
        j += i ? ",\n    {\n" : "\n    {\n";
        j += "      \"CID\": " + quote(c.cid) + ",\n";
        j += "      \"Category\": " + quote(c.category) + ",\n";
        j += "      \"Name\": " + quote(c.name) + ",\n";
        j += "      \"Vendor\": " + quote(c.vendor) + ",\n";
        j += "      \"Version\": " + quote(c.version) + ",\n";
        j += "      \"SDKVersion\": " + quote(c.sdkVersion) + ",\n";
        // The key is left out when there is nothing to list, since split would otherwise yield
        // [""]. A value of "Fx|Dynamics" becomes ["Fx", "Dynamics"].
        if (!c.subCategories.empty()) {
            j += "      \"Sub Categories\": [";
            std::vector<std::string> parts = split(c.subCategories, '|');
            for (size_t k = 0; k < parts.size(); ++k)
                j += (k ? ", " : "") + quote(parts[k]);
            j += "],\n";
        }
        j += "      \"Class Flags\": " + std::to_string(c.classFlags) + ",\n";
        j += "      \"Cardinality\": " + std::to_string(c.cardinality) + ",\n";
        j += "      \"Snapshots\": []\n";
        j += "    }";
    }
    // Without classes the bracket closes on the same line, giving "Classes": [].
    j += classes.empty() ? "]\n" : "\n  ]\n";
    j += "}\n";

    // Written whole under a temporary name, then renamed: a failed run leaves
    // no half file that a host might read.
    const std::string temp = output + ".tmp";
    FILE* out = std::fopen(temp.c_str(), "wb");
    if (!out)
        fail("cannot write '" + temp + "'");
    bool ok = std::fwrite(j.data(), 1, j.size(), out) == j.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, because buffered data may fail to reach the disk until then.
    ok = std::fclose(out) == 0 && ok;
    // The rename is tried only after a complete write. The temporary file lies in the output's own
    // folder, so the rename can replace the old file in one step.
    if (!ok || std::rename(temp.c_str(), output.c_str()) != 0) {
        unlink(temp.c_str());
        fail("cannot write '" + output + "'");
    }
    return 0;
}
