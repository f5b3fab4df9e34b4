// Reads of the recipe registers through which the chain's composers take
// their masks and texts.
#pragma once

#include <cstdint>
#include <span>

#include "macro/abi.h"
#include "macro/chain_registers.h"

// RW `address`; 0 when the host refuses the read.
std::uint16_t ReadRecipeWord(HostVector host, int address);

// Reads a 20-character register text into a zeroed 21-unit buffer, so that
// a full text is still terminated.
void ReadRecipeText(HostVector host, int address,
                    std::span<std::uint16_t, kChainTextWords + 1> text);
