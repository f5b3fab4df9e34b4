// SMS-SUBMIT PDUs as a modem receives them in PDU mode (3GPP TS 27.005). The
// inbox that gathers what each phone number would receive is host/sms_inbox.h.
//
// The decoder is written from the TPDU layout of 3GPP TS 23.040 and the
// alphabets of 3GPP TS 23.038 alone, so that it can judge the plug-ins'
// encoders instead of agreeing with them. It checks every length against the
// octets present and reports the first fault it finds as a reason; it never
// reads past its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/text.h"

namespace host {

// TP-DCS alphabets.
enum class SmsAlphabet : std::uint8_t { Gsm7, Data8, Ucs2 };

// An address field (TP-DA or the service centre).
struct SmsAddress {
  // Digits 0-9 and * # a b c; "+" in front when the type of number is
  // international; the decoded text for an alphanumeric address.
  std::string number;
  std::uint8_t type = 0;  // type-of-address octet: 0x91 international, 0x81 unknown, 0xA1 national
  int length = 0;         // the length field as sent (semi-octets for TP-DA, octets for the centre)
};

// The concatenation element of the user data header (IE 0x00 or 0x08).
struct SmsConcat {
  std::uint16_t reference = 0;
  bool reference16 = false;   // IE 0x08, 16-bit reference
  std::uint8_t total = 0;     // parts of the message, 1..255
  std::uint8_t sequence = 0;  // this part, 1..total
};

struct SmsSubmit {
  SmsAddress serviceCentre;  // empty number when the field is 0 (the modem's default)
  std::uint8_t firstOctet = 0;
  bool rejectDuplicates = false;
  bool statusReport = false;
  bool replyPath = false;
  bool headerPresent = false;       // TP-UDHI
  std::uint8_t validityFormat = 0;  // TP-VPF: 0 none, 1 enhanced, 2 relative, 3 absolute
  std::uint8_t messageReference = 0;
  SmsAddress destination;
  std::uint8_t protocolId = 0;
  std::uint8_t dataCoding = 0;
  SmsAlphabet alphabet = SmsAlphabet::Gsm7;
  int messageClass = -1;               // 0..3, or -1 when the DCS gives none
  std::vector<std::uint8_t> validity;  // TP-VP as sent: 0, 1 or 7 octets
  long validityMinutes = -1;           // a relative TP-VP in minutes, else -1
  std::uint8_t userDataLength = 0;     // TP-UDL: septets (7-bit) or octets
  std::vector<std::uint8_t> header;    // the header's elements, without the UDHL octet
  std::optional<SmsConcat> concat;
  // User data after the header: septets or octets, one per byte
  std::vector<std::uint8_t> body;
  // The body as UTF-8 (8-bit data: each octet as U+0000..U+00FF)
  std::string text;
  // Octets after the service-centre field (what AT+CMGS announces)
  std::size_t tpduOctets = 0;
};

struct SmsDecodeResult {
  bool ok = false;
  std::string error;  // why the PDU was refused; empty when ok
  SmsSubmit sms;
};

// Hex text (either case, no separators) to octets; false with a reason for an
// odd count, a non-hex character or an empty text.
bool HexToOctets(std::string_view hex, std::vector<std::uint8_t>* out, std::string* error);

// Decodes a PDU given as hex text (either case, no separators) that starts
// with the service-centre length octet, as it follows AT+CMGS in PDU mode.
SmsDecodeResult DecodeSubmitPdu(std::string_view hex);
// The same for octets.
SmsDecodeResult DecodeSubmitOctets(std::span<const std::uint8_t> octets);

}  // namespace host
