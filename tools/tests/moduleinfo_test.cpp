// The bundle's moduleinfo.json read back and compared with what the module's
// factory answers when it is loaded, field by field.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/hex.h"
#include "host/vst3_host.h"

namespace {

// Just enough JSON for the file: objects (keys in order), arrays, strings,
// numbers, true and false. Anything else is a parse error.
struct Json {
    // Tells which of the fields below holds the value; the others keep their defaults. The parser
    // never produces kNull, since the word null is a parse error.
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
    bool b = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    // A vector of pairs and not a map, so that the order of the file and any repeated key stay
    // visible to the tests.
    std::vector<std::pair<std::string, Json>> members;

    // Null when the key is absent, and also when this value is not an object, as members is then
    // empty. Of repeated keys the first wins. The pointer refers into members and holds only while
    // that vector is unchanged.
    const Json* get(const std::string& key) const
    {
        for (const auto& m : members)
            if (m.first == key)
                return &m.second;
        return nullptr;
    }
    // Lists repeated keys as often as they occur, so comparing with an expected list checks
    // presence, order and uniqueness at once.
    std::vector<std::string> keys() const
    {
        std::vector<std::string> k;
        for (const auto& m : members)
            k.push_back(m.first);
        return k;
    }
};

// Recursive descent over one string: value() calls itself for members and items, and all the steps
// share the index i_. A failure is passed straight up as false and may leave the result half
// filled. The index is never reset, so one Parser serves for one parse.
class Parser {
public:
    explicit Parser(const std::string& s) : s_(s) {}
    bool parse(Json& out)
    {
        if (!value(out))
            return false;
        space();
        // The value must be the whole text apart from white space: "{} x" is refused here.
        return i_ == s_.size();
    }

private:
    void space()
    {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t'))
            ++i_;
    }
    bool literal(const char* word)
    {
        size_t n = std::strlen(word);
        // compare() takes at most the characters that are left, so a text ending in "tru" is a
        // mismatch and not a read past the end. On a mismatch i_ stays put and the next
        // alternative can be tried.
        if (s_.compare(i_, n, word) != 0)
            return false;
        i_ += n;
        return true;
    }
    // Starts on the opening quote and ends just past the closing one. It appends to out, so
    // callers pass an empty string.
    bool string(std::string& out)
    {
        if (i_ >= s_.size() || s_[i_] != '"')
            return false;
        ++i_;
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            // JSON forbids raw control characters in strings. The cast matters where char is
            // signed: a UTF-8 byte such as 0xC3 would otherwise be negative and be refused too.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c == '\\') {
                if (i_ >= s_.size())
                    return false;
                // The escaped character is consumed here, so an escaped quote never reaches the
                // loop condition that ends the string.
                char e = s_[i_++];
                switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                default: return false;
                }
            } else {
                out += c;
            }
        }
        // The loop stops at a closing quote or at the end of the text; the second means that the
        // string was never closed.
        if (i_ >= s_.size())
            return false;
        ++i_;
        return true;
    }
    // Expects a fresh Json: members, items and text are added to, not cleared. The first character
    // after white space decides the kind.
    bool value(Json& v)
    {
        space();
        if (i_ >= s_.size())
            return false;
        char c = s_[i_];
        if (c == '{') {
            v.kind = Json::kObject;
            ++i_;
            space();
            // The empty object needs its own test because the loop below demands a key on every
            // pass. For the same reason a trailing comma is refused: after it, string() meets the
            // brace instead of a quote.
            if (i_ < s_.size() && s_[i_] == '}')
                return ++i_, true;
            while (true) {
                space();
                std::string key;
                if (!string(key))
                    return false;
                space();
                if (i_ >= s_.size() || s_[i_++] != ':')
                    return false;
                Json member;
                if (!value(member))
                    return false;
                v.members.emplace_back(key, member);
                space();
                if (i_ < s_.size() && s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                // Without a comma only the closing brace may follow; it is consumed as it is
                // tested.
                return i_ < s_.size() && s_[i_++] == '}';
            }
        }
        if (c == '[') {
            v.kind = Json::kArray;
            ++i_;
            space();
            // As with objects, an empty array is caught before the loop, which demands an item on
            // every pass.
            if (i_ < s_.size() && s_[i_] == ']')
                return ++i_, true;
            while (true) {
                Json item;
                if (!value(item))
                    return false;
                v.items.push_back(item);
                space();
                if (i_ < s_.size() && s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                return i_ < s_.size() && s_[i_++] == ']';
            }
        }
        if (c == '"') {
            v.kind = Json::kString;
            return string(v.text);
        }
        if (literal("true")) {
            v.kind = Json::kBool;
            v.b = true;
            return true;
        }
        // Only the kind is set, as b is false by default.
        if (literal("false")) {
            v.kind = Json::kBool;
            return true;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            size_t start = i_;
            ++i_;
            // Only finds where the number ends; stod does the conversion.
            while (i_ < s_.size() && ((s_[i_] >= '0' && s_[i_] <= '9') || s_[i_] == '.' || s_[i_] == 'e' ||
                                      s_[i_] == 'E' || s_[i_] == '+' || s_[i_] == '-'))
                ++i_;
            v.kind = Json::kNumber;
            v.number = std::stod(s_.substr(start, i_ - start));
            return true;
        }
        return false;
    }

    // A reference, not a copy: the text has to outlive the parser.
    const std::string& s_;
    size_t i_ = 0;
};

// The two class IDs as a host on Linux reads them, in class order.
const char* const classIds[] = {"51612CA35F5744B1BAADB76ADC81BA96", "442600725F304E6A9D07783B04446E48"};

// 32 hex digits to the 16 bytes of a TUID.
std::vector<unsigned char> idBytes(const char* hex)
{
    std::vector<unsigned char> b;
    // Digit pair i starts at 2 * i: for "5161..." the first pass reads "51" as 0x51 and the second
    // "61" as 0x61.
    for (int i = 0; i < 16; ++i)
        b.push_back(static_cast<unsigned char>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16)));
    return b;
}

// Takes the result of get() directly, null included. The placeholder then shows up in the failed
// comparison instead of a null pointer being followed.
std::string str(const Json* j) { return j && j->kind == Json::kString ? j->text : "<missing or not a string>"; }

// Each test gets a new fixture, so the file is parsed and the module loaded again for each one. A
// failed ASSERT in SetUp keeps the test body from running, which is why the tests use json and the
// factories without checking them again.
class ModuleInfo : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ifstream f(std::string(OSTRILO_BUNDLE_PATH) + "/Contents/Resources/moduleinfo.json");
        ASSERT_TRUE(f) << "no moduleinfo.json in the bundle";
        std::stringstream ss;
        ss << f.rdbuf();
        text = ss.str();
        ASSERT_TRUE(Parser(text).parse(json)) << "not valid JSON:\n" << text;
        std::string error;
        ASSERT_TRUE(module.load(OSTRILO_BUNDLE_PATH, error)) << error;
        ASSERT_NE(module.factory3(), nullptr);
    }
    std::string text;
    Json json;
    vhost::Module module;
};

TEST_F(ModuleInfo, TopLevelNamesTheBundleAndItsVersion)
{
    ASSERT_EQ(json.kind, Json::kObject);
    // The whole list is compared, so an extra, missing or reordered key fails.
    EXPECT_EQ(json.keys(), (std::vector<std::string>{"Name", "Version", "Factory Info", "Classes"}));
    EXPECT_EQ(str(json.get("Name")), "ostrilo");
    EXPECT_EQ(str(json.get("Version")), "1.3.0.1");
    EXPECT_EQ(json.get("Compatibility"), nullptr);
}

TEST_F(ModuleInfo, FactoryInfoIsTheFactorysAnswer)
{
    Steinberg::PFactoryInfo fi{};
    ASSERT_EQ(module.factory()->getFactoryInfo(&fi), Steinberg::kResultOk);
    const Json* info = json.get("Factory Info");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->keys(), (std::vector<std::string>{"Vendor", "URL", "E-Mail", "Flags"}));
    EXPECT_EQ(str(info->get("Vendor")), vhost::text8(fi.vendor, sizeof fi.vendor));
    // The line above only ties the file to the factory; this one fixes the value itself, so the
    // same mistake in both is noticed.
    EXPECT_EQ(str(info->get("Vendor")), "Vexmoor");
    EXPECT_EQ(str(info->get("URL")), vhost::text8(fi.url, sizeof fi.url));
    EXPECT_EQ(str(info->get("E-Mail")), vhost::text8(fi.email, sizeof fi.email));
    const Json* flags = info->get("Flags");
    ASSERT_NE(flags, nullptr);
    struct {
        const char* key;
        Steinberg::int32 bit;
        bool expected;
    } const table[] = {
        {"Unicode", Steinberg::PFactoryInfo::kUnicode, true},
        {"Classes Discardable", Steinberg::PFactoryInfo::kClassesDiscardable, false},
        {"Component Non Discardable", Steinberg::PFactoryInfo::kComponentNonDiscardable, false},
    };
    // Three members in all, and the loop finds three different keys, so there can be no other
    // flag.
    EXPECT_EQ(flags->members.size(), 3u);
    for (const auto& row : table) {
        const Json* f = flags->get(row.key);
        ASSERT_NE(f, nullptr) << row.key;
        // The kind comes first because b is false for any other kind too, which would satisfy the
        // two flags expected to be false.
        ASSERT_EQ(f->kind, Json::kBool) << row.key;
        EXPECT_EQ(f->b, (fi.flags & row.bit) != 0) << row.key;
        EXPECT_EQ(f->b, row.expected) << row.key;
    }
}

TEST_F(ModuleInfo, EachClassIsTheFactorysUnicodeDescription)
{
    const Json* classes = json.get("Classes");
    ASSERT_NE(classes, nullptr);
    ASSERT_EQ(classes->kind, Json::kArray);
    // Equal counts let a single loop cover both sides.
    ASSERT_EQ(static_cast<Steinberg::int32>(classes->items.size()), module.factory()->countClasses());
    Steinberg::PFactoryInfo fi{};
    // Needed below for classes that leave their own vendor empty.
    module.factory()->getFactoryInfo(&fi);
    for (size_t i = 0; i < classes->items.size(); ++i) {
        SCOPED_TRACE("class " + std::to_string(i));
        const Json& c = classes->items[i];
        Steinberg::PClassInfoW w{};
        ASSERT_EQ(module.factory3()->getClassInfoUnicode(static_cast<Steinberg::int32>(i), &w), Steinberg::kResultOk);
        std::string sub = vhost::text8(w.subCategories, sizeof w.subCategories);
        std::vector<std::string> keys = {"CID", "Category", "Name", "Vendor", "Version", "SDKVersion"};
        // The key is optional: it is expected, between "SDKVersion" and "Class Flags", only if the
        // factory reports subcategories.
        if (!sub.empty())
            keys.push_back("Sub Categories");
        keys.insert(keys.end(), {"Class Flags", "Cardinality", "Snapshots"});
        EXPECT_EQ(c.keys(), keys);
        // classIds has two entries; a third class must stop the test before it is indexed.
        ASSERT_LT(i, 2u);
        EXPECT_EQ(str(c.get("CID")), classIds[i]);
        // The text in the file and the raw bytes from the factory are both held against the same
        // constant, which pins the byte order.
        EXPECT_EQ(std::memcmp(w.cid, idBytes(classIds[i]).data(), 16), 0);
        EXPECT_EQ(str(c.get("Category")), vhost::text8(w.category, sizeof w.category));
        EXPECT_EQ(str(c.get("Name")), vhost::utf8(reinterpret_cast<const char16_t*>(w.name), 64));
        std::string vendor = vhost::utf8(reinterpret_cast<const char16_t*>(w.vendor), 64);
        // A class without a vendor of its own takes the factory's, and the file is expected to
        // show that one.
        EXPECT_EQ(str(c.get("Vendor")), vendor.empty() ? vhost::text8(fi.vendor, sizeof fi.vendor) : vendor);
        EXPECT_EQ(str(c.get("Version")), vhost::utf8(reinterpret_cast<const char16_t*>(w.version), 64));
        EXPECT_EQ(str(c.get("SDKVersion")), vhost::utf8(reinterpret_cast<const char16_t*>(w.sdkVersion), 64));
        if (const Json* s = c.get("Sub Categories")) {
            std::vector<std::string> parts;
            for (const Json& p : s->items)
                parts.push_back(p.kind == Json::kString ? p.text : "<not a string>");
            std::string joined;
            // The file holds a list where the factory has one string: "Fx" and "Distortion" are
            // joined to "Fx|Distortion", with no separator before the first part.
            for (size_t k = 0; k < parts.size(); ++k)
                joined += (k ? "|" : "") + parts[k];
            EXPECT_EQ(joined, sub);
        }
        const Json* flags = c.get("Class Flags");
        ASSERT_NE(flags, nullptr);
        EXPECT_EQ(flags->number, static_cast<double>(w.classFlags));
        const Json* card = c.get("Cardinality");
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->number, static_cast<double>(w.cardinality));
        const Json* snaps = c.get("Snapshots");
        ASSERT_NE(snaps, nullptr);
        // The kind is checked as well because items is also empty for values that are not arrays.
        EXPECT_EQ(snaps->kind, Json::kArray);
        EXPECT_TRUE(snaps->items.empty());
    }
}

// The values a host sees, written out, so that a byte-order slip in both the
// module and the generator cannot pass unnoticed.
TEST_F(ModuleInfo, ClassesCarryThePluginsIdentity)
{
    const Json* classes = json.get("Classes");
    ASSERT_NE(classes, nullptr);
    // The loop below indexes both lists up to 2, so the size has to be certain first.
    ASSERT_EQ(classes->items.size(), 2u);
    struct {
        const char* cid;
        const char* category;
        const char* name;
        const char* sub; // null: no "Sub Categories"
        double flags;
    } const want[] = {
        {"51612CA35F5744B1BAADB76ADC81BA96", "Audio Module Class", "Sandvane hard clipper example", "Fx|Distortion", 1},
        {"442600725F304E6A9D07783B04446E48", "Component Controller Class", "Sandvane hard clipper example Controller",
         nullptr, 0},
    };
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("class " + std::to_string(i));
        const Json& c = classes->items[i];
        EXPECT_EQ(str(c.get("CID")), want[i].cid);
        EXPECT_EQ(str(c.get("Category")), want[i].category);
        EXPECT_EQ(str(c.get("Name")), want[i].name);
        EXPECT_EQ(str(c.get("Vendor")), "Vexmoor");
        EXPECT_EQ(str(c.get("Version")), "1.3.0.1");
        EXPECT_EQ(str(c.get("SDKVersion")), "VST 3.7.12");
        // The largest int32. A double holds it exactly, so comparing for equality is sound.
        EXPECT_EQ(c.get("Cardinality")->number, 2147483647.0);
        EXPECT_EQ(c.get("Class Flags")->number, want[i].flags);
        if (want[i].sub) {
            ASSERT_NE(c.get("Sub Categories"), nullptr);
            ASSERT_EQ(c.get("Sub Categories")->items.size(), 2u);
            EXPECT_EQ(c.get("Sub Categories")->items[0].text, "Fx");
            EXPECT_EQ(c.get("Sub Categories")->items[1].text, "Distortion");
        } else {
            // A class without subcategories has no such key at all, not an empty list.
            EXPECT_EQ(c.get("Sub Categories"), nullptr);
        }
    }
}

} // namespace
