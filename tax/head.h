#pragma once
// The seller's part of a tax invoice, which receipts, credit notes and the register share.
#include <cstdint>
#include <string>

#include "text/calendar.h"
#include "text/zone.h"

namespace tax {

// What a tax invoice shows beyond a receipt, from cafe.conf's tax_invoice settings.
struct tax_head {
  std::string seller_pan;
  std::string address;  // empty when not set
  text::calendar calendar = text::calendar::ad;
  text::zone zone{};
  // The whole percent of the VAT on the electronically paid part given back; 0: none.
  int vat_refund = 0;
};

// An invoice's total above which the buyer's name and PAN must be on it, in paisa.
inline constexpr std::int64_t buyer_needed_above = 10'000'00;

}  // namespace tax
