/*
 * Prepares the standard streams, translation and the interrupt watch before any argument is read,
 * then passes every argument but the first to RunKorvan.
 */
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/interrupt_watch.h"
#include "cli/korvan_cli.h"
#include "frontend/process_arguments.h"
#include "frontend/translation.h"

int main(int argc, char** argv) {
  korvan::frontend::PrepareStandardStreams();
  korvan::frontend::StartTranslation();
  korvan::cli::StartInterruptWatch();
  std::vector<std::string> args = korvan::frontend::Utf8Arguments(argc, argv);
  args.erase(args.begin());
  // The last argument is true only when standard error is a terminal.
  return korvan::cli::RunKorvan(args, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
}
