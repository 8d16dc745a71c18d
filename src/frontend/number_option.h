// A check for numeric options that says the allowed range in plain words ("--backups: -1 is not
// a whole number from 0 to 1000"), where CLI11's own ranges print floating-point bounds.
#pragma once

#include <CLI/CLI.hpp>

namespace korvan::frontend {

CLI::Validator WholeNumberFrom(long long least, long long most);

}  // namespace korvan::frontend
