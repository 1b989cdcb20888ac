// The certificate view's texts, shared by the view and its tests: the
// certificate-type names, the verdict of the trust check and the rows that
// show the facts of an embedded signature.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "document/cell_marks.h"
#include "platform/signature.h"

namespace torv {

struct Document;

// "X509", "PKCS_SIGNED_DATA", "TS_STACK_SIGNED" or empty.
std::u16string_view CertificateTypeName(uint16_t type);

struct ValidityText {
  std::u16string_view text;
  std::optional<Colour> mark;
};
ValidityText ValidityOf(const platform::TrustVerdict& verdict);

// Each byte as a blank and "%02X", most significant first; at most 255 characters.
std::u16string SerialNumberText(std::span<const uint8_t> bigEndian);
// "%04d/%02d/%02d %02d:%02d:%02d" of a UTC moment in local time; empty when it cannot be converted.
std::u16string LocalTimeText(int64_t unixSeconds);
// "SHA256" and the like for a digest algorithm's identifier, else the identifier.
std::u16string DigestName(std::string_view oid);

// Adds the rows of the signature's facts to the lower list, numbered from
// `next`; returns the next free number.
int32_t AddSignatureRows(Document& doc, const platform::SignatureFacts& facts, int32_t next);

}  // namespace torv
