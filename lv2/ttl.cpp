// Writes the LV2 bundle's description, manifest.ttl and ostrilo.ttl, from the
// constants in data/: URIs, names, vendor, version, ports, ranges and defaults
// exist once, there, and the build derives what hosts read from them. Both
// plug-ins, mono and stereo, are described in ostrilo.ttl; the stereo one's
// audio ports form a left/right pair each way (LV2's port groups).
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
                        "@prefix pg:   <http://lv2plug.in/ns/ext/port-groups#> .\n"
                        "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                        "\n";

std::string manifest()
{
    std::string s = prefixes;
    for (const LV2PluginData& d : dataLV2Plugins)
        s += std::string("<") + d.uri + ">\n    a lv2:Plugin ;\n    lv2:binary <" + dataLV2Binary +
             "> ;\n    rdfs:seeAlso <ostrilo.ttl> .\n\n";
    s.pop_back();
    return s;
}

// A stereo pair's group: its node, named after the plug-in's URI.
std::string groupNode(const LV2PluginData& d, const char* symbol) { return std::string("<") + d.uri + "-" + symbol + ">"; }

// The port's designation in its pair, or nothing for a mono plug-in.
std::string groupMembership(const LV2PluginData& d, const char* group, uint32_t channel)
{
    if (d.channels < 2)
        return "";
    return " ;\n        pg:group " + groupNode(d, group) + " ;\n        lv2:designation " +
           (channel == 0 ? "pg:left" : "pg:right");
}

std::string audioPort(const LV2PluginData& d, bool input, uint32_t channel)
{
    const LV2AudioPortData& a = input ? d.inputs[channel] : d.outputs[channel];
    const uint32_t index = input ? lv2InputPort(d, channel) : lv2OutputPort(d, channel);
    return std::string("[\n        a lv2:AudioPort , lv2:") + (input ? "InputPort" : "OutputPort") +
           " ;\n        lv2:index " + std::to_string(index) + " ;\n        lv2:symbol " + literal(a.symbol) +
           " ;\n        lv2:name " + literal(a.name) +
           groupMembership(d, input ? dataLV2StereoInGroup : dataLV2StereoOutGroup, channel) + "\n    ]";
}

std::string controlPort(const LV2PluginData& d, size_t position)
{
    const LV2ControlData& c = dataLV2Controls[position];
    const ParameterDescription& shown = parameterDescriptions[c.parameter];
    const ParameterData& p = parameterEntry(static_cast<int>(c.parameter));
    return "[\n        a lv2:ControlPort , lv2:InputPort ;\n        lv2:index " +
           std::to_string(lv2ControlPort(d, position)) + " ;\n        lv2:symbol " + literal(shown.symbol) +
           " ;\n        lv2:name " + literal(shown.name) + " ;\n        lv2:default " + decimal(p.defaultValue) +
           " ;\n        lv2:minimum " + decimal(p.min) + " ;\n        lv2:maximum " + decimal(p.max) + "\n    ]";
}

// The stereo pairs: the input group, and the output group with the input as
// its source.
std::string groups(const LV2PluginData& d)
{
    const std::string in = groupNode(d, dataLV2StereoInGroup), out = groupNode(d, dataLV2StereoOutGroup);
    const std::string elements = " ;\n    pg:element [\n        lv2:index 0 ;\n        lv2:designation pg:left\n"
                                 "    ] , [\n        lv2:index 1 ;\n        lv2:designation pg:right\n    ]";
    return "\n" + in + "\n    a pg:InputGroup , pg:StereoGroup ;\n    lv2:symbol " + literal(dataLV2StereoInGroup) +
           " ;\n    rdfs:label \"In\"" + elements + " .\n\n" + out +
           "\n    a pg:OutputGroup , pg:StereoGroup ;\n    lv2:symbol " + literal(dataLV2StereoOutGroup) +
           " ;\n    rdfs:label \"Out\" ;\n    pg:source " + in + elements + " .\n";
}

std::string plugin(const LV2PluginData& d, int minor, int micro)
{
    std::string s = std::string("<") + d.uri + ">\n    a lv2:Plugin , lv2:WaveshaperPlugin , doap:Project ;\n";
    s += "    doap:name " + literal(d.name) + " ;\n";
    s += std::string("    doap:maintainer [\n        a foaf:Organization ;\n        foaf:name ") + literal(dataVendor) +
         " ;\n        foaf:mbox <mailto:" + dataVendorEmail + ">\n    ] ;\n";
    s += std::string("    rdfs:comment ") + literal(d.comment) + " ;\n";
    // No licence is published: the description says so rather than name one.
    s += "    dcterms:rights " +
         literal((std::string(dataVendor) + " has not published licence terms for this plug-in beyond the "
                                            "permission to install and use it.")
                     .c_str()) +
         " ;\n";
    s += "    lv2:minorVersion " + std::to_string(minor) + " ;\n";
    s += "    lv2:microVersion " + std::to_string(micro) + " ;\n";
    s += "    lv2:optionalFeature lv2:hardRTCapable ;\n";
    if (d.channels > 1)
        s += "    pg:mainInput " + groupNode(d, dataLV2StereoInGroup) + " ;\n    pg:mainOutput " +
             groupNode(d, dataLV2StereoOutGroup) + " ;\n";
    s += "    lv2:port ";
    for (uint32_t ch = 0; ch < d.channels; ++ch)
        s += audioPort(d, true, ch) + " , ";
    for (uint32_t ch = 0; ch < d.channels; ++ch)
        s += audioPort(d, false, ch) + " , ";
    for (size_t c = 0; c < dataLV2ControlCount; ++c)
        s += controlPort(d, c) + (c + 1 < dataLV2ControlCount ? " , " : " .\n");
    if (d.channels > 1)
        s += groups(d);
    return s;
}

std::string description(int minor, int micro)
{
    std::string s = prefixes;
    for (size_t i = 0; i < dataLV2PluginCount; ++i) {
        if (i)
            s += "\n";
        s += plugin(dataLV2Plugins[i], minor, micro);
    }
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
