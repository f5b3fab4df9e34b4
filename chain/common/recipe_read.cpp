#include "recipe_read.h"

#include "macro/registers.h"

// A refused read leaves the zeros the buffer was filled with.

std::uint16_t ReadRecipeWord(HostVector host, int address) {
  std::uint16_t word = 0;
  (void)xReadLocal(host, "RW", address, 1, &word, 0);
  return word;
}

void ReadRecipeText(HostVector host, int address,
                    std::span<std::uint16_t, kChainTextWords + 1> text) {
  for (auto& unit : text) unit = 0;
  (void)xReadLocal(host, "RW", address, kChainTextWords, text.data(), 0);
}
