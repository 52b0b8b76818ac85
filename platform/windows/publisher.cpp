#include "publisher.hpp"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "platform_messages.hpp"
#include "wide.hpp"

namespace tarn::platform {
namespace {

using win::narrow;

text::Text unverified(const text::Text& file, const text::Text& why) { return messages::unverified(file, why); }

// The signer's subject ("CN=…, O=…") of a file whose Authenticode signature the
// system verifies, or why not.
std::expected<std::string, text::Text> signer_subject(const std::filesystem::path& file, const text::Text& named) {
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

  std::expected<std::string, text::Text> out = std::unexpected(text::Text());
  if (status != ERROR_SUCCESS) {
    out = std::unexpected(unverified(named, win::last_error_text(static_cast<DWORD>(status))));
  } else {
    CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* signer = provider ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    if (signer == nullptr || signer->csCertChain == 0 || signer->pasCertChain[0].pCert == nullptr) {
      out = std::unexpected(unverified(named, messages::no_signer));
    } else {
      CERT_NAME_BLOB* subject = &signer->pasCertChain[0].pCert->pCertInfo->Subject;
      DWORD flags = CERT_X500_NAME_STR | CERT_NAME_STR_NO_QUOTING_FLAG;
      DWORD size = ::CertNameToStrW(X509_ASN_ENCODING, subject, flags, nullptr, 0);
      std::wstring text(size, L'\0');
      ::CertNameToStrW(X509_ASN_ENCODING, subject, flags, text.data(), size);
      if (!text.empty() && text.back() == L'\0') text.pop_back();
      out = narrow(text);
    }
  }
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return out;
}

}  // namespace

std::expected<void, text::Text> same_publisher(const std::filesystem::path& installer,
                                                const std::filesystem::path& program) {
  auto ours = signer_subject(program, messages::this_program);
  if (!ours) return std::unexpected(ours.error());
  auto theirs = signer_subject(installer, messages::the_installer);
  if (!theirs) return std::unexpected(theirs.error());
  if (*theirs != *ours)
    return std::unexpected(messages::other_publisher(*theirs, *ours));
  return {};
}

}  // namespace tarn::platform
