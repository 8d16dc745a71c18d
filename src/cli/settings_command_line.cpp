#include "cli/settings_command_line.h"

#include "frontend/translation.h"

namespace korvan::cli {

using frontend::Tr;

SettingsCommandLine::SettingsCommandLine(CLI::App& app) {
  settings_ = app.add_subcommand(
      "settings",
      // TRANSLATORS: help of a command; "Настройки меню" is the window's own (Russian) form name.
      Tr("The device's menu settings, as the \"Настройки меню\" form shows and writes them"));
  settings_->fallthrough();
  settings_->require_subcommand(1);
  settings_
      ->add_option("--schema", localSchema_,
                   Tr("Models 25-27: use this settings schema instead of the server's"))
      ->type_name("FILE");

  CLI::App* show = settings_->add_subcommand(
      "show",
      Tr("Read the settings and list each one as the form shows it (and what it lets change)"));
  show->fallthrough();
  set_ = settings_->add_subcommand(
      // TRANSLATORS: help of a command; OK is the form's button.
      "set", Tr("Change lists as the form does and press OK: the unit is written and read back"));
  set_->fallthrough();
  set_->add_option(
          "KEY=ENTRY", device_.assignments,
          // TRANSLATORS: help of an argument; the examples are typed as they stand (the
          // form's own Russian entries).
          Tr("A setting and the entry its list shows, e.g. \"X OnOff=Вык\" \"Highway=150m\"; "
             "models 25-27: a field name and the text the grid shows, e.g. \"Город 1=400 m\""))
      ->required();
  defaults_ = settings_->add_subcommand(
      // TRANSLATORS: help of a command; "По умолч" and OK are the form's own buttons.
      "defaults", Tr("Press \"По умолч\" then OK: the factory settings written to the device"));
  defaults_->fallthrough();

  schema_ = settings_->add_subcommand(
      "schema", Tr("Load a settings schema of models 25-27 as the dialog does and print it"));
  schema_->fallthrough();
  // TRANSLATORS: help of a file argument or option.
  schema_->add_option("FILE", schemaFile_, Tr("The schema (.csv)"))->required();

  packet_ = settings_->add_subcommand(
      "packet",
      // TRANSLATORS: help of a command; OK is the dialog's button.
      Tr("The settings dialog of models 25-27 without a window or device: write the packet OK "
         "sends"));
  packet_->fallthrough();
  packet_->add_option("--schema", packetOptions_.schema, Tr("The schema (.csv)"))
      ->required()
      ->type_name("FILE");
  packet_
      ->add_option("--device-packet", devicePacket_,
                   Tr("The settings unit as read from a device (default: all zeros)"))
      ->type_name("FILE");
  packet_->add_option("--country", country_, Tr("Choose this entry of the country list"))
      ->type_name("TEXT");
  // TRANSLATORS: help of an option; "По умолч" is the dialog's own button.
  packet_->add_flag("--defaults", packetOptions_.defaults, Tr("Press \"По умолч\""));
  packet_->add_option("--set", packetOptions_.assignments,
                      // TRANSLATORS: help of an option; NAME=TEXT is typed as it stands, the
                      // example too (the dialog's own Russian texts).
                      Tr("NAME=TEXT: the setting and the text the grid shows, e.g. \"Лазер=Вкл\""));
  packet_->add_option("--out", packetOptions_.out, Tr("Where to write the packet"))
      ->required()
      ->type_name("FILE");
}

int SettingsCommandLine::Run(DiskHost* host, HttpClient& http,
                             const frontend::GlobalOptions& options, std::ostream& out,
                             std::ostream& err) {
  if (schema_->parsed()) {
    return RunSettingsSchema(options, schemaFile_, out, err);
  }
  if (packet_->parsed()) {
    PacketOptions packet = packetOptions_;
    if (!devicePacket_.empty()) {
      packet.devicePacket = devicePacket_;
    }
    if (!country_.empty()) {
      packet.country = country_;
    }
    return RunSettingsPacket(options, packet, out, err);
  }
  SettingsOptions settings = device_;
  settings.action = set_->parsed()        ? SettingsAction::Set
                    : defaults_->parsed() ? SettingsAction::Defaults
                                          : SettingsAction::Show;
  if (!localSchema_.empty()) {
    settings.schema = localSchema_;
  }
  return RunSettings(*host, http, options, settings, out, err);
}

}  // namespace korvan::cli
