"""What a render leaves alone, in the real program's web view, with the keyboard:
text typed half-way into the sign-in form survives the render that shows a message,
and an install started with Enter keeps the focus in the product's row through all
its progress events (on the progress block, then on the row's action), never on the
document's body.

    python3 test_focus.py --program build/mervanto-tarn --service build/tarn-devservice
"""
import journey
from harness import wait_until
from service import demo_account

ENTER = "\ue007"

# Samples, at every change of #root, where the focus is and whether the row shows progress.
WATCH = """
const [id, done] = arguments;
window.__samples = [];
new MutationObserver(() => {
  const active = document.activeElement;
  window.__samples.push({
    row: active && active.closest ? (active.closest('[data-row]') || {dataset: {}}).dataset.row || null : null,
    body: active === document.body || active === null,
    what: active ? active.className || active.tagName : null,
    progress: !!document.querySelector(`[data-row="${id}"] .progress`),
  });
}).observe(document.getElementById('root'), {childList: true, subtree: true, attributes: true, characterData: true});
done(true);
"""


class FocusThroughRenders(journey.Journey):
    def test_typed_text_then_focus_through_an_install(self):
        p = self.start("focus")
        email, password = demo_account(self.service.data)
        self.assertEqual(journey.first_screen(p), "signin")

        # Half an address, then Enter: the refusal is rendered, the typed text stays.
        p.evaluate("document.querySelector('#email').focus()")
        p.press(*"ana@exa", ENTER)
        wait_until(lambda: p.evaluate("!document.querySelector('#formMsg').hidden"), what="the message")
        self.assertEqual(p.evaluate("[document.querySelector('#email').value, document.activeElement.id]"),
                         ["ana@exa", "email"])

        p.evaluate("document.querySelector('#email').select()")
        p.press(*email)
        p.evaluate("document.querySelector('#password').focus()")
        p.press(*password, ENTER)
        journey.wait_for_main(p)

        p.evaluate("document.querySelector('[data-view=\"plugins\"]').click()")
        product = wait_until(lambda: p.evaluate(
            "(document.querySelector('[data-act=\"install\"]') || {dataset: {}}).dataset.id || null"),
            timeout=30, what="an install button")
        p.run_script(WATCH, product)
        p.evaluate(f"document.querySelector('[data-act=\"install\"][data-id=\"{product}\"]').focus()")
        p.press(ENTER)
        wait_until(lambda: p.evaluate(
            f"!!document.querySelector('[data-row=\"{product}\"] .uptodate')"), timeout=60, what="the install to end")

        samples = p.evaluate("window.__samples")
        during = [s for s in samples if s["progress"]]
        self.assertGreater(len(during), 0)
        self.assertEqual([s for s in samples if s["body"]], [])
        self.assertEqual({s["row"] for s in samples}, {product})
        self.assertEqual({s["what"] for s in during}, {"progress"})
        self.assertEqual(p.evaluate("[document.activeElement.className,"
                                    " document.activeElement.closest('[data-row]').dataset.row]"),
                         ["uptodate", product])


if __name__ == "__main__":
    journey.main()
