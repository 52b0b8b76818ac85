# Build settings: what a production build sets for itself and a local build takes
# from the local service's development secrets (scripts/dev-secrets, untracked).
set(TARN_DEV_SECRETS_DIR "${CMAKE_SOURCE_DIR}/.dev-secrets" CACHE PATH "Folder of the local development secrets")

set(TARN_SITE_URL "http://127.0.0.1:54321" CACHE STRING "Base address of the maker's web site (release documents)")
if(WIN32)
  set(_tarn_update_target "windows-x86_64")
else()
  set(_tarn_update_target "linux-x86_64")
endif()
set(TARN_UPDATE_TARGET "${_tarn_update_target}" CACHE STRING "Target code substituted for {{target}} in the update endpoint")
set(TARN_UPDATE_ENDPOINT "${TARN_SITE_URL}/tarn/update-{{target}}.json" CACHE STRING "Update manifest address template")
# The back-end service the front end is built for: `make web` reads the same
# TARN_SERVICE_URL from the environment. A build for the local service (plain
# HTTP on a loopback address) allows that origin for pictures in the page's policy.
if(NOT "$ENV{TARN_SERVICE_URL}" STREQUAL "")
  set(_tarn_service_default "$ENV{TARN_SERVICE_URL}")
else()
  set(_tarn_service_default "http://127.0.0.1:54321")
endif()
set(TARN_SERVICE_URL "${_tarn_service_default}" CACHE STRING "Base address of the back-end service the front end is built for")
if(TARN_SERVICE_URL MATCHES "^http://(127\\.[0-9]+\\.[0-9]+\\.[0-9]+|localhost|\\[::1\\])(:[0-9]+)?/?$")
  string(REGEX REPLACE "/$" "" TARN_LOCAL_IMAGE_ORIGIN "${TARN_SERVICE_URL}")
else()
  set(TARN_LOCAL_IMAGE_ORIGIN "")
endif()
set(TARN_LATEST_HOSTS "127.0.0.1;localhost" CACHE STRING "Hosts allowed to announce an app's latest version")

# Windows signing (scripts/sign-windows): the publisher named in the program's
# properties and by setup, which must be the common name of the signing
# certificate's subject; the RFC 3161 time-stamping authority (none: no timestamp,
# as local builds); whether this is a local build, whose files release packaging
# accepts signed with the development certificate and without timestamp. The key
# itself comes from the environment of the build (TARN_SIGN_*), never from here.
set(TARN_PUBLISHER "mervantoaudio" CACHE STRING "Publisher of the Windows files: the signing certificate's common name")
set(TARN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamping authority for Windows signatures (empty: none)")
option(TARN_LOCAL_BUILD "A local build: Windows packaging accepts the development certificate" OFF)

# MERVANTO_TARN_LATEST_URL and MERVANTO_TARN_UPDATE_URL send the program to other
# update documents than the maker's: what the tests and a local service need, and
# what the program as it ships never does (whoever could set a variable for it would
# choose the update it offers and the page it sends the user to).
if(TARN_TEST_HOOKS OR TARN_LOCAL_BUILD)
  set(TARN_UPDATE_ADDRESS_OVERRIDES true)
else()
  set(TARN_UPDATE_ADDRESS_OVERRIDES false)
endif()

# The update public key: the Base64 form of the two-line minisign public-key text.
set(TARN_UPDATE_PUBLIC_KEY "" CACHE STRING "Update public key (Base64 of the minisign .pub text); empty: development key")
set(_tarn_update_key "${TARN_UPDATE_PUBLIC_KEY}")
if(_tarn_update_key STREQUAL "" AND EXISTS "${TARN_DEV_SECRETS_DIR}/update.pub.b64")
  file(READ "${TARN_DEV_SECRETS_DIR}/update.pub.b64" _tarn_update_key)
  string(STRIP "${_tarn_update_key}" _tarn_update_key)
  # Re-run the configuration when the development key is regenerated.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TARN_DEV_SECRETS_DIR}/update.pub.b64")
endif()
set(TARN_UPDATE_PUBLIC_KEY_EFFECTIVE "${_tarn_update_key}")

configure_file(${CMAKE_SOURCE_DIR}/host/config/build_settings.hpp.in
               ${CMAKE_BINARY_DIR}/generated/tarn/build_settings.hpp @ONLY)
