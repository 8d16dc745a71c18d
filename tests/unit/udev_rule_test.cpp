// The udev rule the package installs, read as udev reads it: it must grant the logged-in user
// the SCSI generic node of exactly the USB disks the program itself takes for a detector, and
// nothing more.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "device/linux/sysfs_inquiry_filter.h"

namespace korvan {
namespace {

struct Key {
  std::string name;  // "SUBSYSTEM", "ATTRS{vendor}", ...
  std::string op;    // "==", "!=", "=", "+=", ...
  std::string value;
};

// One rule's keys: NAME[{attr}] OP "value", separated by commas. False when some text is not
// such a key.
bool ParseKeys(const std::string& rule, std::vector<Key>& keys) {
  size_t at = 0;
  const auto skipBlanks = [&] {
    while (at < rule.size() && std::isspace(static_cast<unsigned char>(rule[at]))) {
      ++at;
    }
  };
  for (;;) {
    skipBlanks();
    if (at == rule.size()) {
      return true;
    }
    Key key;
    while (at < rule.size() &&
           (std::isalpha(static_cast<unsigned char>(rule[at])) || rule[at] == '_')) {
      key.name += rule[at++];
    }
    if (at < rule.size() && rule[at] == '{') {
      const size_t close = rule.find('}', at);
      if (close == std::string::npos) {
        return false;
      }
      key.name += rule.substr(at, close + 1 - at);
      at = close + 1;
    }
    skipBlanks();
    for (const char* op : {"==", "!=", "+=", "-=", ":=", "="}) {
      if (rule.compare(at, std::strlen(op), op) == 0) {
        key.op = op;
        at += key.op.size();
        break;
      }
    }
    skipBlanks();
    if (key.name.empty() || key.op.empty() || at >= rule.size() || rule[at] != '"') {
      return false;
    }
    const size_t close = rule.find('"', at + 1);
    if (close == std::string::npos) {
      return false;
    }
    key.value = rule.substr(at + 1, close - at - 1);
    at = close + 1;
    keys.push_back(key);
    skipBlanks();
    if (at < rule.size() && rule[at] == ',') {
      ++at;
    } else if (at != rule.size()) {
      return false;
    }
  }
}

// The rules of a rules file: comments and blank lines dropped, continued lines joined.
std::vector<std::vector<Key>> ReadRules(const std::string& path) {
  std::ifstream file(path);
  EXPECT_TRUE(file) << path;
  std::vector<std::vector<Key>> rules;
  std::string line, rule;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\\') {
      rule += line.substr(0, line.size() - 1);
      continue;
    }
    rule += line;
    const auto first = rule.find_first_not_of(" \t");
    if (first != std::string::npos && rule[first] != '#') {
      std::vector<Key> keys;
      EXPECT_TRUE(ParseKeys(rule, keys)) << "unreadable text in " << rule;
      rules.push_back(keys);
    }
    rule.clear();
  }
  return rules;
}

// A match key's value as udev compares it with an attribute: shell glob patterns, '|' between
// alternatives; the attribute's trailing newline is dropped, and its other trailing whitespace
// (the padding) is ignored unless the pattern itself ends in whitespace.
bool UdevMatches(const std::string& patterns, std::string attribute) {
  attribute.erase(attribute.find_last_not_of('\n') + 1);
  std::stringstream alternatives(patterns);
  std::string pattern;
  while (std::getline(alternatives, pattern, '|')) {
    std::string value = attribute;
    if (pattern.empty() || !std::isspace(static_cast<unsigned char>(pattern.back()))) {
      value.erase(value.find_last_not_of(" \t\n") + 1);
    }
    if (fnmatch(pattern.c_str(), value.c_str(), 0) == 0) {
      return true;
    }
  }
  return false;
}

// A device as udev sees it on its walk up from a node: its subsystem and its sysfs attributes.
struct SysDevice {
  std::string subsystem;
  std::map<std::string, std::string> attributes;
};

// Whether a parent key (SUBSYSTEMS, ATTRS{...}) holds for `device`.
bool ParentKeyHolds(const Key& key, const SysDevice& device) {
  if (key.name == "SUBSYSTEMS") {
    return UdevMatches(key.value, device.subsystem);
  }
  const std::string attribute = key.name.substr(6, key.name.size() - 7);  // ATTRS{name}
  const auto found = device.attributes.find(attribute);
  return found != device.attributes.end() && UdevMatches(key.value, found->second);
}

// The tags the rules give the device chain[0], whose parents follow it, as udev applies them:
// line by line, a GOTO going on at its LABEL. SUBSYSTEM compares with the device itself. The
// parent keys of one line must all hold for one and the same device of the chain (the device
// itself included): udev's own rule, which a line mixing the USB device's subsystem with the
// SCSI device's strings never satisfies.
std::set<std::string> TagsOf(const std::vector<std::vector<Key>>& rules,
                             const std::vector<SysDevice>& chain) {
  std::set<std::string> tags;
  for (size_t line = 0; line < rules.size(); ++line) {
    bool matches = true;
    std::vector<Key> parentKeys;
    std::vector<std::string> added;
    std::string jump;
    for (const Key& key : rules[line]) {
      if (key.name == "SUBSYSTEM") {
        matches = matches && (UdevMatches(key.value, chain[0].subsystem) == (key.op == "=="));
      } else if (key.name == "SUBSYSTEMS" || key.name.starts_with("ATTRS{")) {
        EXPECT_EQ(key.op, "==") << key.name << ": a negated parent key holds on any other device";
        parentKeys.push_back(key);
      } else if (key.name == "TAG") {
        added.push_back(key.value);
      } else if (key.name == "GOTO") {
        jump = key.value;
      } else if (key.name != "LABEL") {
        ADD_FAILURE() << "a key this reading of udev does not know: " << key.name;
      }
    }
    matches = matches &&
              (parentKeys.empty() ||
               std::any_of(chain.begin(), chain.end(), [&](const SysDevice& device) {
                 return std::all_of(parentKeys.begin(), parentKeys.end(),
                                    [&](const Key& key) { return ParentKeyHolds(key, device); });
               }));
    if (!matches) {
      continue;
    }
    tags.insert(added.begin(), added.end());
    if (jump.empty()) {
      continue;
    }
    const auto label = std::find_if(
        rules.begin() + static_cast<std::ptrdiff_t>(line) + 1, rules.end(),
        [&](const std::vector<Key>& keys) {
          return std::any_of(keys.begin(), keys.end(),
                             [&](const Key& k) { return k.name == "LABEL" && k.value == jump; });
        });
    if (label == rules.end()) {
      ADD_FAILURE() << "GOTO without a LABEL further on: " << jump;
      break;
    }
    line = static_cast<size_t>(label - rules.begin()) - 1;
  }
  return tags;
}

// What sysfs shows for an INQUIRY field: the device's bytes, space-padded to the field's width
// as devices send them, and a newline.
std::string SysfsText(std::string field, size_t width) {
  field.resize(width, ' ');
  return field + "\n";
}

// The devices udev walks through from a node (`subsystem` scsi_generic or block) of a disk
// with these INQUIRY strings: the node, the SCSI device, its target and host, then the bus the
// host hangs on: a USB interface, its device and hub, or a SATA controller. Attributes named
// as the rule's keys are on other devices too, with other values.
std::vector<SysDevice> DiskChain(const std::string& subsystem, const std::string& vendor,
                                 const std::string& model, bool usb) {
  std::vector<SysDevice> chain = {
      {subsystem, {{"dev", "21:0\n"}}},
      {"scsi", {{"vendor", SysfsText(vendor, 8)}, {"model", SysfsText(model, 16)}}},
      {"scsi", {}},
      {"scsi", {}}};
  if (usb) {
    chain.push_back({"usb", {{"bInterfaceClass", "08\n"}}});
    chain.push_back({"usb", {{"idVendor", "1d6b\n"}, {"product", "Update Device\n"}}});
    chain.push_back({"usb", {{"idVendor", "1d6b\n"}}});
  }
  chain.push_back({"pci", {{"vendor", "0x8086\n"}}});
  return chain;
}

const std::string kRulePath =
    std::string(KORVAN_SOURCE_DIR) + "/packaging/udev/70-korvan-updater.rules";

// No MODE, GROUP or OWNER that would open the node to more than the seat's user, no program
// run: the rule only tags, and only USB disks.
TEST(UdevRuleTest, OnlyTagsForTheSeatUserAndOnlyOnUsb) {
  bool usbOnly = false;
  for (const auto& rule : ReadRules(kRulePath)) {
    for (const Key& key : rule) {
      const bool known = key.name == "SUBSYSTEM" || key.name == "SUBSYSTEMS" ||
                         key.name == "ATTRS{vendor}" || key.name == "ATTRS{model}" ||
                         key.name == "TAG" || key.name == "GOTO" || key.name == "LABEL";
      EXPECT_TRUE(known) << key.name;
      if (key.name == "TAG") {
        EXPECT_EQ(key.op, "+=");
        EXPECT_EQ(key.value, "uaccess");
      }
      usbOnly = usbOnly || (key.name == "SUBSYSTEMS" && key.op == "==" && key.value == "usb");
    }
  }
  EXPECT_TRUE(usbOnly) << "the rule must carry SUBSYSTEMS==\"usb\"";
}

// The rule tags the SCSI generic node of exactly the disks the program takes for a detector,
// when they hang on USB: not their block device, not the same strings on another bus.
TEST(UdevRuleTest, MatchesTheDisksTheProgramTakesForADetector) {
  const auto rules = ReadRules(kRulePath);
  struct Case {
    const char* vendor;  // the INQUIRY's 8 vendor bytes, without their padding
    const char* model;   // its 16 product bytes
    bool detector;
  };
  const Case cases[] = {
      {"Firmware", " Update Device", true},  {"Firmware", " Update", true},
      {"Firmware", " Updater 2", true},      {"Firmware", " Update   x     ", true},
      {"Firmware", "Update Device", false},  // no leading space
      {"Firmware", "  Update", false},       {"Firmware", " update", false},
      {"Firmware", " Updat", false},         {"Firmware", "", false},
      {"FIRMWARE", " Update Device", false}, {"Firmwar", " Update Device", false},
      {" Firmwar", " Update Device", false}, {"ATA", "Samsung SSD 860", false},
      {"Generic", "Flash Disk", false},      {"", "", false},
  };
  const std::set<std::string> uaccess = {"uaccess"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.vendor + "\" \"" + c.model + "\"");
    const bool program = JudgeInquiryStrings(SysfsText(c.vendor, 8), SysfsText(c.model, 16)) ==
                         SysfsVerdict::MayBeDevice;
    EXPECT_EQ(program, c.detector);
    EXPECT_EQ(TagsOf(rules, DiskChain("scsi_generic", c.vendor, c.model, true)),
              c.detector ? uaccess : std::set<std::string>{});
    EXPECT_TRUE(TagsOf(rules, DiskChain("scsi_generic", c.vendor, c.model, false)).empty());
    EXPECT_TRUE(TagsOf(rules, DiskChain("block", c.vendor, c.model, true)).empty());
  }
}

}  // namespace
}  // namespace korvan
