// How the Windows Internet settings' proxy lists and exceptions are read: the
// portable half of the system's proxy, run here on every system (Wine's own
// reading of the settings is tested through tarn-invoke, system_proxy.py).
#include <gtest/gtest.h>

#include "proxy.hpp"

namespace tarn::test {
namespace {

// Every row pairs a proxy list with the scheme of a request and compares the answer of
// platform::proxy_for_scheme. Together the rows fix an order of preference: the scheme's own
// entry, then a plain entry, then SOCKS, then a direct connection. Position in the list does not
// change that order: "plain.lan:1;https=tls.lan:2" gives tls.lan:2 for https although the plain
// entry comes first.
TEST(SystemProxy, TheListsEntryForTheScheme) {
  struct Case {
    const char* label;
    // Semicolons and spaces both separate entries and may come together, as in "first.lan:8080;
    // second.lan:8080", so the gap between two separators must not count as an entry.
    const char* list;
    const char* scheme;
    const char* proxy;  // "" for a direct connection
  } cases[] = {
      {"one proxy for every scheme", "proxy.studio.lan:8080", "https", "http://proxy.studio.lan:8080"},
      {"one proxy, written as an address", "http://proxy.studio.lan:3128", "http", "http://proxy.studio.lan:3128"},
      {"the scheme's own entry", "http=web.lan:80;https=tls.lan:443", "https", "http://tls.lan:443"},
      {"the other scheme's entry", "http=web.lan:80;https=tls.lan:443", "http", "http://web.lan:80"},
      {"case aside", "HTTPS=tls.lan:443", "https", "http://tls.lan:443"},
      {"an own entry before a plain one", "plain.lan:1;https=tls.lan:2", "https", "http://tls.lan:2"},
      {"a plain entry before SOCKS", "socks=s.lan:1080;plain.lan:1", "https", "http://plain.lan:1"},
      {"SOCKS for a scheme with no entry of its own", "http=web.lan:80;socks=s.lan:1080", "https",
       "socks4://s.lan:1080"},
      {"only another scheme named: direct", "http=web.lan:80", "https", ""},
      {"a script's answer: the first of several", "first.lan:8080; second.lan:8080", "https",
       "http://first.lan:8080"},
      {"spaces as separators", "  http=web.lan:80   https=tls.lan:443 ", "https", "http://tls.lan:443"},
      {"an empty value is no entry", "https=;plain.lan:1", "https", "http://plain.lan:1"},
      {"nothing", "", "https", ""},
  };
  // EXPECT lets the later rows run after a mismatch, and the label tells which row failed, since
  // they all share this line.
  for (const auto& c : cases) EXPECT_EQ(platform::proxy_for_scheme(c.list, c.scheme), c.proxy) << c.label;
}

TEST(SystemProxy, TheExceptions) {
  struct Case {
    const char* label;
    const char* list;
    // The scheme of the request. It matters only to entries that carry a scheme themselves; the
    // others hold for http and https alike.
    const char* scheme;
    // The host alone, without a port. An IPv6 literal keeps its brackets: "[fe80::1]" has no dot,
    // yet it must not pass for a <local> name.
    const char* host;
    bool bypassed;
  } cases[] = {
      {"a host named exactly", "files.example.com", "https", "files.example.com", true},
      {"named exactly, case aside", "Files.Example.COM", "https", "files.example.com", true},
      {"another host", "files.example.com", "https", "cdn.example.com", false},
      {"a domain's hosts", "*.example.com", "https", "files.example.com", true},
      {"a domain's deeper hosts", "*.example.com", "https", "a.b.example.com", true},
      {"not the domain's name itself", "*.example.com", "https", "example.com", false},
      {"not a name that merely ends alike", "*.example.com", "https", "badexample.com", false},
      {"an address range", "10.*", "https", "10.1.2.3", true},
      {"outside the range", "10.*", "https", "110.1.2.3", false},
      {"a pattern in the middle", "files.*.lan", "https", "files.studio.lan", true},
      {"<local>: a name without a dot", "<local>", "https", "fileserver", true},
      {"<local>: not a name with a dot", "<local>", "https", "files.example.com", false},
      {"<local>: not an IPv6 address", "<local>", "https", "[fe80::1]", false},
      {"<local>, case aside", "<LOCAL>", "https", "fileserver", true},
      {"several entries, ';'", "intranet.lan;*.example.com;<local>", "https", "files.example.com", true},
      {"several entries, spaces and commas", "intranet.lan, *.example.com  other.lan", "https", "files.example.com", true},
      {"an entry with its scheme", "https://files.example.com", "https", "files.example.com", true},
      {"an entry with its scheme, case aside", "HTTPS://files.example.com", "https", "files.example.com", true},
      {"an http entry does not except https", "http://files.example.com", "https", "files.example.com", false},
      {"an https entry does not except http", "https://files.example.com", "http", "files.example.com", false},
      {"an http entry excepts http", "http://files.example.com", "http", "files.example.com", true},
      {"a scheme's entry among others", "http://files.example.com;https://*.example.com", "https", "files.example.com", true},
      {"an entry without a scheme, either scheme", "files.example.com", "http", "files.example.com", true},
      {"none matches", "intranet.lan;*.corp.lan", "https", "files.example.com", false},
      {"empty list", "", "https", "files.example.com", false},
      {"empty entries", ";;", "https", "files.example.com", false},
  };
  // All three arguments are strings, so a swapped order would still compile: list, scheme, then
  // host.
  for (const auto& c : cases) EXPECT_EQ(platform::bypasses_proxy(c.list, c.scheme, c.host), c.bypassed) << c.label;
}

}  // namespace
}  // namespace tarn::test
