#include "publisher.hpp"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform_messages.hpp"
#include "wide.hpp"

namespace tarn::platform {
namespace {

using win::narrow;

text::Text unverified(const text::Text& file, const text::Text& why) { return messages::unverified(file, why); }

// Who signed: the subject's common name, organisation and country, and the
// registration number and jurisdiction an extended-validation certificate adds.
// These are what a certificate authority checks again and writes again when it
// renews the maker's certificate; the key, the certificate's serial number, the
// dates, the unit or the address may all change. An organisation's name is unique
// only within its country and register: another firm of the same name elsewhere
// differs in those.
struct Signer {
  std::vector<std::string> names;  // "CN=…", "O=…", "C=…", "serialNumber=…", "jurisdictionC=…"

  text::Text text() const {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
    return out.empty() ? messages::unnamed_signer : text::Text(out);
  }
  // Authorities order a subject's parts as they like: the same set is the same signer.
  std::vector<std::string> set() const {
    auto sorted = names;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }
};

const char* label_of(const char* oid) {
  static constexpr struct {
    const char* oid;
    const char* label;
  } kept[] = {
      {szOID_COMMON_NAME, "CN="},
      {szOID_ORGANIZATION_NAME, "O="},
      {szOID_COUNTRY_NAME, "C="},
      {"2.5.4.5", "serialNumber="},
      {"1.3.6.1.4.1.311.60.2.1.1", "jurisdictionL="},
      {"1.3.6.1.4.1.311.60.2.1.2", "jurisdictionST="},
      {"1.3.6.1.4.1.311.60.2.1.3", "jurisdictionC="},
  };
  for (const auto& k : kept)
    if (std::strcmp(oid, k.oid) == 0) return k.label;
  return nullptr;
}

std::expected<Signer, text::Text> names_of(const CERT_NAME_BLOB& subject) {
  CERT_NAME_INFO* info = nullptr;
  DWORD size = 0;
  if (!::CryptDecodeObjectEx(X509_ASN_ENCODING, X509_NAME, subject.pbData, subject.cbData, CRYPT_DECODE_ALLOC_FLAG,
                             nullptr, &info, &size))
    return std::unexpected(win::last_error_text());
  std::unique_ptr<CERT_NAME_INFO, decltype(&::LocalFree)> held(info, &::LocalFree);
  Signer signer;
  for (DWORD r = 0; r < info->cRDN; ++r) {
    const CERT_RDN& rdn = info->rgRDN[r];
    for (DWORD a = 0; a < rdn.cRDNAttr; ++a) {
      const CERT_RDN_ATTR& attr = rdn.rgRDNAttr[a];
      const char* label = label_of(attr.pszObjId);
      if (label == nullptr) continue;
      DWORD chars = ::CertRDNValueToStrW(attr.dwValueType, const_cast<CERT_RDN_VALUE_BLOB*>(&attr.Value), nullptr, 0);
      std::wstring value(chars, L'\0');
      ::CertRDNValueToStrW(attr.dwValueType, const_cast<CERT_RDN_VALUE_BLOB*>(&attr.Value), value.data(), chars);
      while (!value.empty() && value.back() == L'\0') value.pop_back();
      signer.names.push_back(label + narrow(value));
    }
  }
  return signer;
}

// What the signer's chain, as the verification built it, says against it. The
// policy has judged it already on Windows; some implementations of the policy
// (Wine's) let a chain to a root no one trusts pass, so the chain's own verdict
// is read again: it must end at a trusted root and be whole.
constexpr DWORD chain_refusals = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN |
                                 CERT_TRUST_IS_NOT_SIGNATURE_VALID | CERT_TRUST_IS_REVOKED |
                                 CERT_TRUST_IS_NOT_VALID_FOR_USAGE | CERT_TRUST_IS_CYCLIC;

DWORD chain_faults(const CRYPT_PROVIDER_SGNR* signer) {
  if (signer->pChainContext == nullptr) return CERT_TRUST_IS_PARTIAL_CHAIN;
  return signer->pChainContext->TrustStatus.dwErrorStatus & chain_refusals;
}

const text::Text& chain_fault_text(DWORD faults) {
  if (faults & CERT_TRUST_IS_UNTRUSTED_ROOT) return messages::untrusted_root;
  if (faults & CERT_TRUST_IS_PARTIAL_CHAIN) return messages::partial_chain;
  if (faults & CERT_TRUST_IS_REVOKED) return messages::revoked;
  if (faults & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return messages::not_for_code;
  return messages::invalid_chain;
}

// The signer of a file whose Authenticode signature the system verifies (the
// Authenticode policy: a chain to a root this computer trusts, for code signing,
// within its dates or timestamped, over the file's own hash), or why not.
std::expected<Signer, text::Text> verified_signer(const std::filesystem::path& file, const text::Text& named) {
  const std::wstring path = file.wstring();
  WINTRUST_FILE_INFO file_info{};
  file_info.cbStruct = sizeof file_info;
  file_info.pcwszFilePath = path.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  // Revocation lists would need the network at every update and fail without
  // it; the chain, the dates and the file's hash are checked.
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file_info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  LONG status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

  std::expected<Signer, text::Text> out = std::unexpected(text::Text());
  if (status != ERROR_SUCCESS) {
    out = std::unexpected(unverified(named, win::last_error_text(static_cast<DWORD>(status))));
  } else {
    CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* signer = provider ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    if (signer == nullptr || signer->csCertChain == 0 || signer->pasCertChain[0].pCert == nullptr) {
      out = std::unexpected(unverified(named, messages::no_signer));
    } else if (DWORD broken = chain_faults(signer)) {
      out = std::unexpected(unverified(named, chain_fault_text(broken)));
    } else if (auto names = names_of(signer->pasCertChain[0].pCert->pCertInfo->Subject); !names) {
      out = std::unexpected(unverified(named, names.error()));
    } else {
      out = std::move(*names);
    }
  }
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return out;
}

}  // namespace

std::expected<void, text::Text> same_publisher(const std::filesystem::path& installer,
                                                const std::filesystem::path& program) {
  auto ours = verified_signer(program, messages::this_program);
  if (!ours) return std::unexpected(ours.error());
  auto theirs = verified_signer(installer, messages::the_installer);
  if (!theirs) return std::unexpected(theirs.error());
  // A signer without a common name or an organisation could be anyone's certificate.
  auto has = [&](std::string_view label) {
    return std::any_of(ours->names.begin(), ours->names.end(),
                       [&](const std::string& n) { return n.starts_with(label) && n.size() > label.size(); });
  };
  if (!has("CN=") || !has("O=") || theirs->set() != ours->set())
    return std::unexpected(messages::other_publisher(theirs->text(), ours->text()));
  return {};
}

}  // namespace tarn::platform
