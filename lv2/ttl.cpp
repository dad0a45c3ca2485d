// Writes the LV2 bundle's description, manifest.ttl and ostrilo.ttl, from the
// constants in data/: URI, names, vendor, version, ports, ranges and defaults
// exist once, there, and the build derives what hosts read from them.
//   ostrilo-lv2-ttl BUNDLE_DIR
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "data/lv2_data.h"
#include "data/parameters.h"
#include "data/plugin_data.h"

namespace {

// The fewest decimals that read back as the same double, always with at
// least one (a Turtle decimal, which hosts read as a float): 10.0, 0.1, -2.5.
std::string decimal(double v)
{
    char text[400];
    for (int digits = 1; digits <= 20; ++digits) {
        snprintf(text, sizeof text, "%.*f", digits, v);
        if (strtod(text, nullptr) == v)
            break;
    }
    return text;
}

// A Turtle string literal: quotes and backslashes escaped.
std::string literal(const char* text)
{
    std::string s = "\"";
    for (const char* c = text; *c; ++c) {
        if (*c == '"' || *c == '\\')
            s += '\\';
        s += *c;
    }
    return s + "\"";
}

// LV2 keeps a minor and a micro version and takes an odd minor version for a
// development one. The project's version MAJOR.MINOR.PATCH.BUILD becomes
// minor 2 * (100 * MAJOR + MINOR), always even and growing with every release
// whatever part changes, and micro 100 * PATCH + BUILD.
bool lv2Versions(int* minor, int* micro)
{
    int v[4];
    if (sscanf(dataProductVersion, "%d.%d.%d.%d", &v[0], &v[1], &v[2], &v[3]) != 4)
        return false;
    if (v[1] > 99 || v[3] > 99)
        return false;
    *minor = 2 * (100 * v[0] + v[1]);
    *micro = 100 * v[2] + v[3];
    return true;
}

const char prefixes[] = "@prefix dcterms: <http://purl.org/dc/terms/> .\n"
                        "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                        "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                        "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
                        "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                        "\n";

std::string manifest()
{
    return std::string(prefixes) + "<" + dataLV2URI + ">\n    a lv2:Plugin ;\n    lv2:binary <" + dataLV2Binary +
           "> ;\n    rdfs:seeAlso <ostrilo.ttl> .\n";
}

std::string audioPort(uint32_t index, const char* direction, const char* symbol, const char* name)
{
    return std::string("[\n        a lv2:AudioPort , lv2:") + direction + " ;\n        lv2:index " +
           std::to_string(index) + " ;\n        lv2:symbol " + literal(symbol) + " ;\n        lv2:name " +
           literal(name) + "\n    ]";
}

std::string controlPort(const LV2ControlData& c)
{
    const ParameterDescription& shown = parameterDescriptions[c.parameter];
    const ParameterData& d = parameterEntry(static_cast<int>(c.parameter));
    return "[\n        a lv2:ControlPort , lv2:InputPort ;\n        lv2:index " + std::to_string(c.port) +
           " ;\n        lv2:symbol " + literal(shown.symbol) + " ;\n        lv2:name " + literal(shown.name) +
           " ;\n        lv2:default " + decimal(d.defaultValue) +
           " ;\n        lv2:minimum " + decimal(d.min) + " ;\n        lv2:maximum " + decimal(d.max) + "\n    ]";
}

std::string description(int minor, int micro)
{
    std::string s = prefixes;
    s += std::string("<") + dataLV2URI + ">\n    a lv2:Plugin , lv2:WaveshaperPlugin , doap:Project ;\n";
    s += "    doap:name " + literal(dataProductName) + " ;\n";
    s += std::string("    doap:maintainer [\n        a foaf:Organization ;\n        foaf:name ") + literal(dataVendor) +
         " ;\n        foaf:mbox <mailto:" + dataVendorEmail + ">\n    ] ;\n";
    s += std::string("    rdfs:comment ") + literal(dataLV2Comment) + " ;\n";
    // No licence is published: the description says so rather than name one.
    s += "    dcterms:rights " +
         literal((std::string(dataVendor) + " has not published licence terms for this plug-in beyond the "
                                            "permission to install and use it.")
                     .c_str()) +
         " ;\n";
    s += "    lv2:minorVersion " + std::to_string(minor) + " ;\n";
    s += "    lv2:microVersion " + std::to_string(micro) + " ;\n";
    s += "    lv2:optionalFeature lv2:hardRTCapable ;\n";
    s += "    lv2:port " + audioPort(dataLV2PortIn, "InputPort", dataLV2InSymbol, dataLV2InName) + " , " +
         audioPort(dataLV2PortOut, "OutputPort", dataLV2OutSymbol, dataLV2OutName);
    for (const LV2ControlData& c : dataLV2Controls)
        s += " , " + controlPort(c);
    s += " .\n";
    return s;
}

bool writeFile(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "ostrilo-lv2-ttl: cannot write %s\n", path.c_str());
        return false;
    }
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = fclose(f) == 0 && ok;
    if (!ok)
        fprintf(stderr, "ostrilo-lv2-ttl: cannot write %s\n", path.c_str());
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: ostrilo-lv2-ttl BUNDLE_DIR\n");
        return 2;
    }
    int minor = 0, micro = 0;
    if (!lv2Versions(&minor, &micro)) {
        fprintf(stderr, "ostrilo-lv2-ttl: the version %s does not fit LV2's minor and micro versions\n",
                dataProductVersion);
        return 1;
    }
    const std::string dir = argv[1];
    return writeFile(dir + "/manifest.ttl", manifest()) && writeFile(dir + "/ostrilo.ttl", description(minor, micro))
               ? 0
               : 1;
}
