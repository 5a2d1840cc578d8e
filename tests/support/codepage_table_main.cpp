// Writes the code page table (codepage_table.h) to the file named by the one argument, for
// tests/support/codepage_wine_check.sh to compare the Linux and the Windows builds.
#include <fstream>
#include <iostream>

#include "tests/support/codepage_table.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " TABLE-FILE\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  tesselon::writeCodepageTable(out);
  out.close();
  if (!out) {
    std::cerr << argv[0] << ": cannot write " << argv[1] << '\n';
    return 1;
  }
  return 0;
}
