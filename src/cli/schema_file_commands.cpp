#include "cli/schema_file_commands.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "app/menu_settings_command.h"
#include "app/process_value_form.h"
#include "cli/command_failure.h"
#include "cli/json_text.h"
#include "cli/schema_form_play.h"
#include "cli/settings_text.h"
#include "cli/terminal_text.h"
#include "device/unit.h"
#include "frontend/translation.h"
#include "settings/settings_packet.h"
#include "settings/settings_schema.h"

namespace korvan::cli {

using frontend::Tr;

namespace {

nlohmann::ordered_json FieldJson(const SettingField& field) {
  return {{"index", field.index},
          {"display", field.display},
          {"category", field.category},
          {"name", field.name},
          {"type", field.type},
          {"options", field.options},
          {"rus_default", field.rus_default},
          {"uzb_default", field.uzb_default},
          {"tjk_default", field.tjk_default},
          {"value", field.value},
          {"min", field.min},
          {"max", field.max},
          {"unit", field.unit},
          {"scale", field.scale},
          {"suffix", field.suffix},
          {"hint", field.hint}};
}

// The first unit of `file`, zeros after its end; false when it cannot be read.
bool ReadUnitFile(const std::string& file, UnitBuffer& unit) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return false;
  }
  unit.fill(0);
  in.read(reinterpret_cast<char*>(unit.data()), static_cast<std::streamsize>(unit.size()));
  return !in.bad();
}

// Reports a failed packet run: the reason on the standard error, and with --json the error
// object, with the dialog's own message kept beside it.
int Fail(const frontend::GlobalOptions& options, const CommandFailure& failure,
         std::string_view message, std::ostream& out, std::ostream& err) {
  return ReportFailure(options, failure, out, err, {{"message", message}});
}

}  // namespace

int RunSettingsSchema(const frontend::GlobalOptions& options, const std::string& file,
                      std::ostream& out, std::ostream& err) {
  SettingsSchema schema;
  std::string message;
  bool ok = LoadSettingsSchema(file, schema.meta, schema.fields, &message);
  std::optional<CommandFailure> failure;
  if (!ok) {
    failure = CommandFailure{"schema-invalid",
                             // TRANSLATORS: {1} is the file given, {2} what the loader found wrong.
                             Tr("'{1}' is not a settings schema: {2}", {file, message})};
  } else if (schema.fields.empty()) {
    // The loader takes any text with a header it knows; a schema without one field is no use.
    ok = false;
    failure = CommandFailure{
        // TRANSLATORS: {1} is the file given.
        "schema-empty", Tr("'{1}' holds no settings field: it is not a settings schema", {file})};
  }
  if (failure) {
    SayFailure(*failure, err);
  }
  if (options.json) {
    nlohmann::ordered_json fields = nlohmann::ordered_json::array();
    for (const SettingField& field : schema.fields) {
      fields.push_back(FieldJson(field));
    }
    nlohmann::ordered_json answer = AnswerJson(failure);
    answer["message"] = message;
    answer["meta"] = nlohmann::ordered_json{{"schema_version", schema.meta.schema_version},
                                            {"byte_length", schema.meta.byte_length},
                                            {"fw_index", schema.meta.fw_index}};
    answer["fields"] = fields;
    out << JsonLine(answer) << '\n';
    return ok ? 0 : kExitFailed;
  }
  if (!ok) {
    return kExitFailed;
  }
  // TRANSLATORS: schema_version, byte_length and fw_index are the schema's own names of its
  // header values {1}, {2} and {3}; {4} is how many fields it has.
  out << Tr("schema_version {1}, byte_length {2}, fw_index {3}, {4} fields",
            {schema.meta.schema_version, std::to_string(schema.meta.byte_length),
             std::to_string(schema.meta.fw_index), std::to_string(schema.fields.size())})
      << '\n';
  // TRANSLATORS: a column heading: the field's number in the schema.
  const char* const indexHeading = Tr("Index");
  // TRANSLATORS: a column heading: the field's value type.
  const char* const typeHeading = Tr("Type");
  // TRANSLATORS: a column heading: the field's name.
  const char* const nameHeading = Tr("Name");
  // TRANSLATORS: a column heading: the field's least and greatest value.
  const char* const rangeHeading = Tr("Range");
  const size_t indexColumn = LabelColumn({indexHeading}, 7);
  const size_t typeColumn = LabelColumn({typeHeading}, 8);
  const size_t nameColumn = LabelColumn({nameHeading}, 26);
  const size_t rangeColumn = LabelColumn({rangeHeading}, 14);
  out << Padded(indexHeading, indexColumn) << Padded(typeHeading, typeColumn)
      << Padded(nameHeading, nameColumn)
      << Padded(rangeHeading, rangeColumn)
      // TRANSLATORS: the last column heading: the factory values for Russia, Uzbekistan and
      // Tajikistan (RUS/UZB/TJK as the schema names them).
      << Tr("Defaults RUS/UZB/TJK") << '\n';
  for (const SettingField& field : schema.fields) {
    // Every text of a row is the schema file's.
    out << Padded(std::to_string(field.index), indexColumn)
        << Padded(TerminalSafe(field.type), typeColumn)
        << Padded(TerminalSafe(field.name), nameColumn)
        << Padded(std::to_string(field.min) + ".." + std::to_string(field.max), rangeColumn)
        << field.rus_default << '/' << field.uzb_default << '/' << field.tjk_default << '\n';
  }
  return 0;
}

int RunSettingsPacket(const frontend::GlobalOptions& options, const PacketOptions& packet,
                      std::ostream& out, std::ostream& err) {
  std::vector<Assignment> assignments;
  if (!ParseAssignments(packet.assignments, assignments, err)) {
    return kExitBadUsage;
  }
  UnitBuffer unit{};
  if (packet.devicePacket && !ReadUnitFile(*packet.devicePacket, unit)) {
    // TRANSLATORS: {1} is a file.
    err << "korvan: " << Tr("{1}: cannot be read", {TerminalSafe(*packet.devicePacket)}) << '\n';
    return kExitBadUsage;
  }
  ProcessValueForm form(packet.schema);
  SettingsPacketHeader header{};
  std::string version;
  std::string why;
  if (!form.LoadFromDevice(SettingsPacketFrame(unit), header, version, why)) {
    return Fail(
        options,
        // TRANSLATORS: {1} is what the dialog found wrong with the packet.
        {"packet-unparsable", Tr("the device's settings packet cannot be read: {1}", {why})},
        std::string(kPacketParseFailedText) + "\n" + why, out, err);
  }
  if (packet.country) {
    const std::vector<std::string>& entries = form.CountryEntries();
    const auto entry = std::find(entries.begin(), entries.end(), *packet.country);
    if (entry == entries.end()) {
      err << "korvan: "
          // TRANSLATORS: --country is the option; {1} is the entry given, {2} the list's entries,
          // each in quotes.
          << Tr("--country {1}: the country list has {2}",
                {Quoted(*packet.country), QuotedList(entries)})
          << '\n';
      return kExitBadUsage;
    }
    form.OnCountryChanged(static_cast<int>(entry - entries.begin()));
  }
  if (packet.defaults) {
    form.OnDefaults();
  }
  if (!ApplySchemaAssignments(form, assignments, err)) {
    return kExitBadUsage;
  }
  std::vector<uint8_t> bytes;
  if (!form.BuildUploadPacket(header, bytes)) {
    return Fail(options, {"packet-build", Tr("no settings packet can be made from these settings")},
                kPacketBuildFailedText, out, err);
  }
  {
    std::ofstream file(packet.out, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    if (!file.flush()) {
      // TRANSLATORS: {1} is a file.
      err << "korvan: " << Tr("{1}: cannot be written", {TerminalSafe(packet.out)}) << '\n';
      return 1;
    }
  }
  const std::string digits = PacketVersionDigits(form.Schema().meta.schema_version);
  std::vector<std::string> visible;
  for (const GridGroup& group : form.Grid()) {
    for (const GridProperty& property : group.properties) {
      visible.push_back(property.name);
    }
  }
  if (options.json) {
    out << JsonLine({{"ok", true},
                     {"message", ""},
                     {"version", digits},
                     {"country", static_cast<int>(form.Country())},
                     {"visible", visible},
                     {"packetLength", bytes.size()}})
        << '\n';
  } else {
    // TRANSLATORS: {1} is the packet's size in bytes, {2} the file written, {3} the packet's
    // version, {4} how many settings the dialog shows.
    out << Tr("Wrote {1} bytes to {2}: version {3}, {4} settings shown",
              {std::to_string(bytes.size()), TerminalSafe(packet.out), digits,
               std::to_string(visible.size())})
        << '\n';
  }
  return 0;
}

}  // namespace korvan::cli
