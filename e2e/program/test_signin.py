"""Google sign-in completed through the program's deep link, end to end: the real
program against the local service. The sign-in page opens in the user's default
browser (a recorder here, which this test then drives like a person would), the
return page hands over to mervantotarn://auth, the desktop starts the program a
second time with that link, and the running program finishes the sign-in.

    python3 test_signin.py --program build/mervanto-tarn --service build/tarn-devservice
"""
import html.parser
import urllib.error
import urllib.parse
import urllib.request

import journey
from harness import install_url_recorder, wait_until
from service import SERVICE, NoRedirect


class Form(html.parser.HTMLParser):
    """The stand-in's account page: its hidden fields and the offered accounts."""

    def __init__(self):
        super().__init__()
        self.action, self.hidden, self.accounts = None, {}, []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "form":
            self.action = a.get("action")
        elif tag == "input" and a.get("type") == "hidden":
            self.hidden[a["name"]] = a.get("value", "")
        elif tag == "button" and a.get("name") == "email":
            self.accounts.append(a["value"])


class GoogleSignInThroughDeepLink(journey.Journey):
    def test_sign_in_completes_in_the_running_program(self):
        p = self.start("signin", prepare=install_url_recorder)
        wait_until(lambda: p.evaluate("!!document.querySelector('#googleBtn')"), timeout=30,
                   what="the sign-in screen")
        p.evaluate("document.querySelector('#googleBtn').click()")
        [authorize] = wait_until(p.opened_urls, timeout=15, what="the sign-in page in the browser")
        self.assertTrue(authorize.startswith(SERVICE + "/auth/v1/authorize?"), authorize)

        # The person picks the demo account on the provider's page.
        with urllib.request.urlopen(authorize, timeout=10) as page:
            form = Form()
            form.feed(page.read().decode())
        self.assertTrue(form.accounts, "the page offers no account")
        fields = dict(form.hidden, email=form.accounts[0])
        opener = urllib.request.build_opener(NoRedirect)
        try:
            opener.open(urllib.parse.urljoin(authorize, form.action),
                        urllib.parse.urlencode(fields).encode(), timeout=10)
            self.fail("the provider did not send the browser back")
        except urllib.error.HTTPError as back:
            return_page = back.headers["Location"]
        # The return page hands the browser over to the program's deep link.
        with urllib.request.urlopen(urllib.parse.urljoin(SERVICE, return_page), timeout=10) as page:
            text = page.read().decode()
        link = html.unescape(text.split('id="open" href="', 1)[1].split('"', 1)[0])
        self.assertTrue(link.startswith("mervantotarn://auth?code="), link)

        # The desktop starts the program again with the link; the running one takes it.
        second = p.start_again(link)
        self.assertEqual(second.returncode, 0, second.stderr)
        journey.wait_for_main(p)
        self.assertEqual(p.evaluate("document.querySelector('.avatar').textContent.trim()"),
                         form.accounts[0][0].upper())


if __name__ == "__main__":
    journey.main()
