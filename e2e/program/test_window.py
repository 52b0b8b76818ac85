"""The real program in a real window: embedded document, command bridge, single
instance, deep links, close to hide and the elevated switch.

    python3 test_window.py --program build/mervanto-tarn --close-tool build/x11-close-window
"""
import subprocess
import time
import unittest

from harness import Program, Xvfb, install_url_recorder, parse_options, wait_until

OPTIONS = None
CSP = ("default-src 'self'; connect-src 'self' ipc: http://ipc.localhost https://*.supabase.co "
       "wss://*.supabase.co http://127.0.0.1:54321; img-src 'self' data: https:; "
       "style-src 'self' 'unsafe-inline'; font-src 'self'")


def expected_policy(local_image_origin):
    """The policy as served: a build for the local service also takes pictures from it."""
    if not local_image_origin:
        return CSP
    return CSP.replace("img-src 'self' data: https:", f"img-src 'self' data: https: {local_image_origin}")

# Collects every host event the page receives, in order, for the later checks.
RECORD_EVENTS = """
const done = arguments[arguments.length - 1];
window.__seen = [];
Promise.all(["deep-link", "tray"].map((name) =>
  window.tarnHost.listen(name, (payload) => window.__seen.push([name, payload]))
)).then(() => done(true), (e) => done(String(e)));
"""


class ProgramWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb()
        cls.program = Program(OPTIONS.program, cls.xvfb, prepare=install_url_recorder)
        wait_until(lambda: cls.program.evaluate("document.readyState") == "complete", what="page load")
        assert cls.program.run_script(RECORD_EVENTS) is True

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        cls.xvfb.stop()

    def seen(self):
        return self.program.evaluate("window.__seen")

    def hide_by_closing(self):
        [window] = self.program.windows()
        subprocess.run([OPTIONS.close_tool, window], env=self.program.env, check=True)
        wait_until(lambda: not self.program.windows(), what="the window to hide")

    def test_01_page_from_embedded_table_reaches_the_host(self):
        p = self.program
        self.assertEqual(p.evaluate("location.href"), "tarn://localhost/index.html")
        self.assertEqual(p.evaluate("document.title"), "Mervanto Tarn")
        info = p.evaluate("window.tarnHost.invoke('machine_info', {})")
        self.assertEqual(list(info), ["name", "os", "app_version"])
        self.assertEqual((info["os"], info["app_version"]), ("linux", "0.2.46"))
        self.assertEqual(p.evaluate("window.tarnHost.appVersion()"), "0.2.46")
        self.assertIsNone(p.evaluate("window.tarnHost.startupLinks()"))

    def test_02_rejections_reach_the_page_as_text(self):
        p = self.program
        cases = [
            ("'Machine_info', {}", "command Machine_info not found", "Commande Machine_info introuvable"),
            ("'uninstall_product', {product_id: 'orvane', name: 'Orvane'}",
             "invalid args `productId` for command `uninstall_product`: the key is missing",
             "Arguments invalides : `productId` pour la commande `uninstall_product` : la clé est absente"),
            ("'choose_vst3_folder', {reset: 'yes'}",
             "invalid args `reset` for command `choose_vst3_folder`: expected a boolean, found a string",
             "Arguments invalides : `reset` pour la commande `choose_vst3_folder` : un booléen attendu, trouvé un texte"),
        ]
        for call, text, french in cases:
            with self.subTest(call=call):
                self.assertEqual(
                    p.evaluate(f"window.tarnHost.invoke({call}).then(() => 'resolved', (e) => [e.message, e.text])"),
                    [text, {"fr": french, "en": text}])

    def test_03_responses_carry_policy_and_types(self):
        p = self.program
        head = p.evaluate("fetch('/index.html').then(r => [r.status, r.headers.get('content-security-policy'), r.headers.get('content-type')])")
        self.assertEqual(head[0], 200)
        self.assertEqual(head[1], expected_policy(OPTIONS.local_image_origin))
        self.assertEqual(len(CSP), 209)
        self.assertTrue(head[2].startswith("text/html"))
        script = p.evaluate("fetch(document.querySelector('script[src]').src).then(r => [r.status, r.headers.get('content-type')])")
        self.assertEqual(script, [200, "text/javascript"])
        self.assertEqual(p.evaluate("fetch('/assets/no-such-file.js').then(r => r.status, () => 'refused')"), "refused")
        # The policy is enforced, not only sent: an inline script does not run.
        blocked = p.run_script("""
            const done = arguments[arguments.length - 1];
            const s = document.createElement('script');
            s.textContent = 'window.__inline = 1';
            document.body.appendChild(s);
            setTimeout(() => done(window.__inline === undefined), 100);""")
        self.assertTrue(blocked)

    def test_03b_links_for_another_window_open_in_the_default_application(self):
        p = self.program
        clicks = """
            const done = arguments[arguments.length - 1];
            const links = [
              ["https://mervanto.example/blank", "_blank", {}],
              ["https://mervanto.example/same-window", "", {}],
              ["https://mervanto.example/ctrl", "", {ctrlKey: true}],
              ["mailto:support@mervanto.example", "_blank", {}],
              ["https://mervanto.example/alt", "_blank", {altKey: true}],
              ["https://mervanto.example/handled", "_blank", {handled: true}],
              ["ftp://mervanto.example/file", "_blank", {}],
            ];
            for (const [href, target, opts] of links) {
              const a = document.createElement("a");
              a.href = href; a.target = target; a.textContent = href;
              if (opts.handled) a.addEventListener("click", (e) => e.preventDefault());
              document.body.appendChild(a);
              a.dispatchEvent(new MouseEvent("click", {bubbles: true, cancelable: true, button: 0,
                                                       ctrlKey: !!opts.ctrlKey, altKey: !!opts.altKey}));
            }
            window.tarnHost.openUrl("javascript:alert(1)")
              .then(() => window.tarnHost.openUrl("file:///etc/passwd"))
              .then(() => window.tarnHost.openUrl("tel:+33123456789"))
              .then(() => setTimeout(() => done(location.href), 300));"""
        self.assertEqual(p.run_script(clicks), "tarn://localhost/index.html")
        expected = ["https://mervanto.example/blank", "https://mervanto.example/ctrl",
                    "mailto:support@mervanto.example", "tel:+33123456789"]
        wait_until(lambda: len(self.program.opened_urls()) >= len(expected), what="the default application to be started")
        time.sleep(0.5)
        self.assertEqual(sorted(self.program.opened_urls()), sorted(expected))

    def test_04_second_start_with_a_deep_link_delivers_exactly_it(self):
        link = "mervantotarn://auth?code=A1b2&state=x%20y"
        before = len(self.seen())
        result = self.program.start_again(link)
        self.assertEqual(result.returncode, 0, result.stderr)
        wait_until(lambda: len(self.seen()) > before, what="the deep-link event")
        time.sleep(0.3)
        self.assertEqual(self.seen()[before:], [["deep-link", [link]]])
        self.assertEqual(self.program.evaluate("window.tarnHost.startupLinks()"), [link])

    def test_05_close_hides_and_the_process_stays(self):
        self.hide_by_closing()
        # The document is still loaded and still answers through the bridge.
        self.assertEqual(self.program.evaluate("window.tarnHost.invoke('machine_info', {}).then(i => i.os)"), "linux")

    def test_06_elevated_switch_opens_nothing_and_contacts_no_one(self):
        if self.program.windows():
            self.hide_by_closing()
        before = len(self.seen())
        windows_before = self.program.windows(visible_only=False)
        result = self.program.start_again("--mervanto-elevated", "place", "mervantotarn://auth")
        self.assertEqual(result.returncode, 1)
        time.sleep(0.5)
        self.assertEqual(self.program.windows(), [], "the hidden window came back")
        self.assertEqual(self.program.windows(visible_only=False), windows_before, "a window was created")
        self.assertEqual(self.seen()[before:], [])

    def test_07_second_start_without_a_link_shows_the_window(self):
        if self.program.windows():
            self.hide_by_closing()
        before = len(self.seen())
        for args in [("mervantotarn://auth?code=1", "--extra"), ("https://example.com/",), ()]:
            with self.subTest(args=args):
                result = self.program.start_again(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                wait_until(lambda: self.program.windows(), what="the window to come back")
                self.hide_by_closing()
        time.sleep(0.3)
        self.assertEqual(self.seen()[before:], [], "a start without exactly one link delivered one")


if __name__ == "__main__":
    OPTIONS, argv = parse_options("program", "close-tool", local_image_origin="")
    unittest.main(argv=argv, verbosity=2)
