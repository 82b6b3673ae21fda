// Toolchain zips: the member check that runs before anything is unpacked
// reads whatever the file holds without a crash or a read past its end,
// and gives the same verdict twice.
#include <string>

#include "fuzz/fuzz_support.h"
#include "launcher/codegen_host_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = fuzz::write_scratch("pack.zip", data, size);
  std::string first = cg_zip_check(path.c_str());
  if (cg_zip_check(path.c_str()) != first) fuzz::fail("the zip check changed its verdict");
  return 0;
}
