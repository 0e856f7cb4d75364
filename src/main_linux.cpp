// The entry point on Linux: the command line is UTF-8 as it comes.
#include <string>
#include <vector>

#include "main.h"

int main(int argc, char** argv) {
  return results_reader::runAsProcess([&] { return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc); });
}
