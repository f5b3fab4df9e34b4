// panelsim soak: both generations against a faulty emulated modem
// (panelsim/soak.h), with a progress line on a terminal and the tallies at
// the end.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "panelsim/plugin_dir.h"
#include "panelsim/soak.h"
#include "progress.h"

namespace panelsim {
namespace {

// One summary line, the "scheduler calls raised no send" note only when that count is not zero,
// one line per outcome, then the sends that followed a fault on a healthy modem.
void PrintTally(const char* name, const SoakTally& t) {
  std::printf("%-28s %6d sends: %6d delivered, %5d failed with a reason, %d violations", name,
              t.sends, t.delivered, t.failed, t.violations);
  if (t.notRaised != 0) std::printf(" (%d scheduler calls raised no send)", t.notRaised);
  std::printf("\n");
  for (const auto& [outcome, n] : t.outcomes) std::printf("    %6d  %s\n", n, outcome.c_str());
  std::printf(
      "    %6d  sends with something to send on a healthy modem right after a fault, "
      "%d delivered\n",
      t.healthyAfterFault, t.healthyAfterFaultDelivered);
}

}  // namespace

// The progress line and the soak's own text share the terminal: each `say` first clears the
// progress line, and it is cleared again before the tallies are printed.
int RunSoak(const std::vector<std::string>& args) {
  SoakOptions o;
  o.plugins = DefaultPluginDir();
  CLI::App app{
      "Both generations against a faulty emulated modem, in virtual time: errors, silence, late\n"
      "answers, garbage, restarts with start-up lines, line noise, unsolicited lines, split "
      "answers,\n"
      "slow +CMGS, a PDU input that waits for ever, and both ways of placing answers.",
      "panelsim soak"};
  app.add_option("--messages", o.messages, "messages to send (100000 for the nightly run)")
      ->check(CLI::Range(1L, 100000000L));
  app.add_option("--seed", o.seed, "seed of the generator; a run repeats with its seed");
  app.add_option("--faults", o.faultPercent, "percent of messages with modem faults")
      ->check(CLI::Range(0, 100));
  app.add_option(
      "--pdu-timeout", o.pduTimeout,
      "ticks the modem waits for PDU text after its prompt (0, the default: for ever, as "
      "modules do)");
  app.add_option("--plugins", o.plugins, "the plug-ins to load");
  app.add_flag("--verbose", o.verbose,
               "the heap every thousand messages, the traffic of every failed chain message");
  if (int rc = ParseArgs(app, args); rc >= 0) return rc;

  ProgressLine progress("soak: messages");
  SoakObserver observer;
  observer.say = [&progress](const std::string& lines) {
    // The progress line is on standard error and the text on standard output; on one terminal the
    // text would otherwise be printed into the half-written line.
    progress.Done();  // the line of the terminal is the text's now
    std::fputs(lines.c_str(), stdout);
    std::fflush(stdout);
  };
  observer.progress = [&progress](long done, long total) { progress.Update(done, total); };
  SoakReport report;
  std::string error;
  if (!RunSoak(o, observer, &report, &error)) {
    std::fprintf(stderr, "panelsim soak: %s\n", error.c_str());
    return 1;
  }
  progress.Done();
  std::printf(
      "soak: %ld messages, seed %llu, modem faults in %d%% of them, "
      "PDU input time-out %u ticks%s\n",
      o.messages, static_cast<unsigned long long>(o.seed), o.faultPercent, o.pduTimeout,
      o.pduTimeout == 0 ? " (waits for ever)" : "");
  // Indices 0, 1 and 2 are printed under fixed labels, so `generations` must hold at least three
  // tallies.
  PrintTally("server pipeline (flags)", report.generations[0]);
  PrintTally("server pipeline (LW 6007)", report.generations[1]);
  PrintTally("chain", report.generations[2]);
  std::printf("what the messages met           messages   sends  delivered  failed  violations\n");
  for (const auto& [kind, k] : report.kinds) {
    std::printf("  %-32s %7d %7d %10d %7d %11d\n", kind.c_str(), k.messages, k.sends, k.delivered,
                k.failed, k.violations);
  }
  const bool flat = report.HeapFlat();
  // A negative `lastHeap` means the heap could not be read. The exit status still uses HeapFlat()
  // either way.
  if (report.lastHeap >= 0) {
    std::printf("heap: %lld bytes after %ld messages, %lld at the end, peak %lld: %s\n",
                report.settledHeap, report.warmUp, report.lastHeap, report.peakHeap,
                flat ? "flat" : "GROWING");
  } else {
    std::printf("heap: not measurable on this system\n");
  }
  std::printf("violations: %d\n", report.Violations());
  // Exit 0 needs both no violations and a flat heap; a run that could not start also gives 1.
  return report.Violations() == 0 && flat ? 0 : 1;
}

}  // namespace panelsim
