// The inbox that gathers what each phone number would receive: concatenated
// parts reassembled, complete SMS kept per number.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/sms.h"

namespace host {

// One complete SMS as the phone shows it.
struct ReceivedSms {
  std::string number;  // destination, as decoded
  std::string text;    // all parts in sequence order, UTF-8
  int parts = 1;
  int reference = -1;  // concatenation reference; -1 without a concatenation header
  bool reference16 = false;
};

// Parts of a concatenated SMS still waiting for the rest.
struct PendingSms {
  std::string number;
  int reference = 0;
  bool reference16 = false;
  int total = 0;
  std::vector<int> received;  // sequence numbers present, ascending
};

// Reassembles concatenated parts per (destination, reference and its width,
// total) and keeps, per phone number, every SMS completed, in the order of
// completion. A part that repeats a sequence number already held is counted
// as a duplicate and dropped; parts may come in any order.
class SmsInbox {
 public:
  // Files one part. Returns true when it completed an SMS.
  bool Add(const SmsSubmit& part);

  const std::vector<ReceivedSms>& All() const { return received_; }
  std::vector<ReceivedSms> For(std::string_view number) const;
  std::vector<std::string> Numbers() const;  // numbers with a complete SMS, sorted
  std::vector<PendingSms> Pending() const;
  int Duplicates() const { return duplicates_; }
  void Clear();

 private:
  struct Partial {
    PendingSms key;
    std::vector<std::string> texts;  // by sequence - 1
    std::vector<bool> have;
  };
  std::vector<ReceivedSms> received_;
  std::vector<Partial> partial_;
  int duplicates_ = 0;
};

}  // namespace host
