/*
 * Drives the schema-based settings dialog (ProcessValueForm) from the command line: it applies
 * KEY=ENTRY assignments, keeps snapshots of the form before and after, and prints either what the
 * form shows or what changed. ApplySchemaAssignments applies the country assignments first and the
 * grid rows second. Each refusal is written to err and the loop goes on, so every bad argument is
 * reported in one run. SchemaFormPlay's call operator takes the before snapshot, runs the chosen
 * action and, for Set and Defaults, takes the after snapshot. PrintShown reads only the before
 * snapshot; PrintWritten compares the two by field position.
 */
#include "cli/schema_form_play.h"

#include <algorithm>

#include "cli/json_text.h"
#include "cli/terminal_text.h"
#include "frontend/translation.h"

namespace korvan::cli {

using frontend::Tr;

namespace {

// Walks every group in order and returns the first row whose name matches exactly, or null when
// the grid shows no such row.
const GridProperty* RowNamed(const ProcessValueForm& form, std::string_view name) {
  for (const GridGroup& group : form.Grid()) {
    for (const GridProperty& property : group.properties) {
      if (property.name == name) {
        return &property;
      }
    }
  }
  return nullptr;
}

bool ApplyCountry(ProcessValueForm& form, const Assignment& assignment, std::ostream& err) {
  const std::vector<std::string>& entries = form.CountryEntries();
  const auto entry = std::find(entries.begin(), entries.end(), assignment.entry);
  if (entry == entries.end()) {
    err << "korvan: "
        // TRANSLATORS: {1} is a setting, {2} the entry given for it, {3} the entries its list has,
        // each in quotes.
        << Tr("{1} has no entry {2}; its list has {3}",
              {Quoted(assignment.key), Quoted(assignment.entry), QuotedList(entries)})
        << '\n';
    return false;
  }
  // The form takes the position in the country list, not the text: entries {"A","B","C"} and entry
  // "C" give index 2.
  form.OnCountryChanged(static_cast<int>(entry - entries.begin()));
  return true;
}

// A key missing from the grid is reported in one of two ways. If the schema has a field of that
// name, the current country hides it. Otherwise the key is unknown, and the message lists every
// row name the grid shows. The entry must equal one of the row's options exactly.
bool ApplyRow(ProcessValueForm& form, const Assignment& assignment, std::ostream& err) {
  const GridProperty* row = RowNamed(form, assignment.key);
  if (row == nullptr) {
    const auto& fields = form.Schema().fields;
    if (std::any_of(fields.begin(), fields.end(),
                    [&](const SettingField& f) { return f.name == assignment.key; })) {
      err << "korvan: "
          // TRANSLATORS: {1} is a setting, in quotes.
          << Tr("{1} is not shown for this country; the dialog cannot change it",
                {Quoted(assignment.key)})
          << '\n';
    } else {
      std::vector<std::string> names;
      for (const GridGroup& group : form.Grid()) {
        for (const GridProperty& property : group.properties) {
          names.push_back(property.name);
        }
      }
      err << "korvan: "
          // TRANSLATORS: {1} is the name given, {2} the settings the dialog shows, each in quotes.
          << Tr("{1}: no such setting; the dialog shows {2}",
                {Quoted(assignment.key), QuotedList(names)})
          << '\n';
    }
    return false;
  }
  if (std::find(row->options.begin(), row->options.end(), assignment.entry) == row->options.end()) {
    err << "korvan: "
        << Tr("{1} has no entry {2}; its list has {3}",
              {Quoted(assignment.key), Quoted(assignment.entry), QuotedList(row->options)})
        << '\n';
    return false;
  }
  // The change goes through the row's field, not through its name.
  form.OnPropertyChanged(row->field, assignment.entry);
  return true;
}

// Absent text becomes JSON null rather than an empty string, so "nothing chosen" stays
// distinguishable from an empty entry.
nlohmann::ordered_json OptionalText(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

bool ApplySchemaAssignments(ProcessValueForm& form, const std::vector<Assignment>& assignments,
                            std::ostream& err) {
  const SettingField* country = form.CountryField();
  const auto isCountry = [country](const Assignment& a) {
    return country != nullptr && a.key == country->name;
  };
  bool good = true;
  // Countries go first because ApplyRow looks rows up in the grid as it stands after the country
  // is set.
  for (const Assignment& assignment : assignments) {
    if (isCountry(assignment)) {
      // ApplyCountry is called before the && test, so it still runs after an earlier failure.
      good = ApplyCountry(form, assignment, err) && good;
    }
  }
  for (const Assignment& assignment : assignments) {
    if (!isCountry(assignment)) {
      good = ApplyRow(form, assignment, err) && good;
    }
  }
  return good;
}

SchemaFormPlay::Snapshot SchemaFormPlay::SnapshotOf(const ProcessValueForm& form) {
  Snapshot snapshot;
  snapshot.countries = form.CountryEntries();
  if (const std::optional<int> selection = form.CountrySelection()) {
    // The selection is an index into the country entries; with no selection, country stays empty.
    snapshot.country = snapshot.countries[static_cast<size_t>(*selection)];
  }
  snapshot.grid = form.Grid();
  snapshot.fields = form.Schema().fields;
  return snapshot;
}

bool SchemaFormPlay::operator()(ProcessValueForm& form) {
  // The before snapshot is taken for every action; for Show this is the only snapshot, and after_
  // is left as it was.
  before_ = SnapshotOf(form);
  switch (action_) {
    case SettingsAction::Show:
      return false;
    case SettingsAction::Set:
      // refused_ is set when any assignment was rejected; the assignments that were accepted
      // remain applied to the form.
      refused_ = !ApplySchemaAssignments(form, assignments_, err_);
      break;
    case SettingsAction::Defaults:
      form.OnDefaults();
      break;
  }
  after_ = SnapshotOf(form);
  return !refused_;
}

void SchemaFormPlay::PrintShown(bool json, std::ostream& out) const {
  if (json) {
    // In JSON, one line holds every row of every group, with its category and options, using the
    // exact bytes rather than terminal escapes.
    nlohmann::ordered_json settings = nlohmann::ordered_json::array();
    for (const GridGroup& group : before_.grid) {
      for (const GridProperty& property : group.properties) {
        settings.push_back({{"category", group.category},
                            {"name", property.name},
                            {"value", property.value},
                            {"options", property.options}});
      }
    }
    out << JsonLine({{"country", OptionalText(before_.country)},
                     {"countries", before_.countries},
                     {"settings", settings}})
        << '\n';
    return;
  }
  // The names, categories and entries are the schema's, which the server sends.
  // TRANSLATORS: shown for the country when the country list has no entry chosen.
  const std::string country = before_.country ? TerminalSafe(*before_.country) : Tr("(none)");
  // TRANSLATORS: {1} is the country chosen, {2} every entry of the country list, in quotes.
  out << Tr("Country: {1} (of {2})", {country, QuotedList(before_.countries)}) << '\n';
  for (const GridGroup& group : before_.grid) {
    out << TerminalSafe(group.category) << '\n';
    for (const GridProperty& property : group.properties) {
      // Names are padded to 26 shown characters, not bytes, so Cyrillic names line up.
      out << "  " << Padded(TerminalSafe(property.name), 26) << TerminalSafe(property.value)
          << '\n';
    }
  }
}

void SchemaFormPlay::PrintWritten(bool written, std::string_view message, bool json,
                                  std::ostream& out) const {
  nlohmann::ordered_json changed = nlohmann::ordered_json::array();
  // Fields are paired by index up to the shorter list. A field is listed only when its raw value
  // differs. JSON output carries the display texts together with the raw value.
  for (size_t i = 0; i < after_.fields.size() && i < before_.fields.size(); ++i) {
    const SettingField& was = before_.fields[i];
    const SettingField& now = after_.fields[i];
    if (was.value == now.value) {
      continue;
    }
    const std::string from = ProcessValueForm::ValueText(was);
    const std::string to = ProcessValueForm::ValueText(now);
    if (json) {
      changed.push_back({{"name", now.name}, {"from", from}, {"to", to}, {"raw", now.value}});
    } else {
      out << Padded(TerminalSafe(now.name), 26) << TerminalSafe(from) << " -> " << TerminalSafe(to)
          << '\n';
    }
  }
  if (json) {
    out << JsonLine({{"written", written}, {"changed", changed}, {"message", message}}) << '\n';
  } else {
    // The message keeps its line breaks, as a message box's text would.
    out << TerminalSafe(message, LineBreaks::Keep) << '\n';
  }
}

}  // namespace korvan::cli
