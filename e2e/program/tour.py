"""A tour of the real program's screens, in both themes and both languages, kept as
pictures under test-artifacts/tour/ (untracked): what a person sees, to look at before a
change to the screens is called done. Not a test: it asserts only that each screen came.

    python3 e2e/program/tour.py --program build/mervanto-tarn --service build/tarn-devservice

`make tour` runs it on the local service with its demo catalogue.
"""
import argparse
import os
import shutil
import sys

import journey
from harness import REPO, Program, Xvfb, wait_until
from service import LocalService, unique_email

PICTURES = os.path.join(REPO, "test-artifacts", "tour")
THEMES = ("light", "dark")
LANGUAGES = ("fr", "en")


def pick(p, selector, settled):
    """Clicks a theme or language button and waits for the document to follow it."""
    p.click(selector)
    wait_until(lambda: p.evaluate(settled), what=selector)


def shot(p, name):
    # Two frames, so that what the last click changed is drawn.
    p.evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))")
    path = p.screenshot(name)
    if path:
        final = os.path.join(PICTURES, name + ".png")
        shutil.move(path, final)
        print(os.path.relpath(final, REPO))


def sidebar_views(p):
    return p.evaluate("[...document.querySelectorAll('.side [data-view]')].map(b => b.dataset.view)")


def tour_signed_in(p):
    for theme in THEMES:
        p.click('.side [data-view="settings"]')
        wait_until(lambda: p.has(".view-settings"), what="the settings view")
        pick(p, f'[data-theme-pick="{theme}"]', f"document.documentElement.dataset.theme === '{theme}'")
        for lang in LANGUAGES:
            if not p.has(".view-settings"):
                p.click('.side [data-view="settings"]')
                wait_until(lambda: p.has(".view-settings"), what="the settings view")
            pick(p, f'.view-settings [data-lang="{lang}"]', f"document.documentElement.lang === '{lang}'")
            for view in sidebar_views(p):
                p.click(f'.side [data-view="{view}"]')
                wait_until(lambda: p.has(f".view-{view}"), what=f"the {view} view")
                shot(p, f"{theme}-{lang}-{view}")
                if view == "plugins" and p.has("[data-row] .more[data-more]"):
                    p.click("[data-row] .more[data-more]")
                    shot(p, f"{theme}-{lang}-plugins-menu")
                    p.press("\ue00c")  # Escape closes the menu


def tour_signin(p):
    for theme in THEMES:
        # The sign-in screen has no theme switch: the choice kept from the settings
        # applies, as a start would apply it.
        p.evaluate(f"localStorage.setItem('mervanto-tarn-theme', '{theme}'), "
                   f"document.documentElement.dataset.theme = '{theme}', true")
        for lang in LANGUAGES:
            pick(p, f'[data-lang="{lang}"]', f"document.documentElement.lang === '{lang}'")
            shot(p, f"{theme}-{lang}-signin")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--secrets", default=os.path.join(REPO, ".dev-secrets"))
    options = parser.parse_args()
    shutil.rmtree(PICTURES, ignore_errors=True)
    os.makedirs(PICTURES)
    service = LocalService(options.service, options.secrets)
    xvfb = Xvfb()
    p = None
    try:
        email, password = unique_email("tour"), "tour-password-1"
        service.create_account(email, password)
        p = Program(options.program, xvfb, extra_env={"COMPUTERNAME": "Studio B"}, name="tour")
        journey.sign_in(p, email, password)
        tour_signed_in(p)
        p.click('.side [data-view="account"]')
        wait_until(lambda: p.has(".view-account"), what="the account view")
        p.click("#logout")
        wait_until(lambda: journey.first_screen(p) == "signin", what="the sign-in screen after signing out")
        tour_signin(p)
    finally:
        if p:
            p.stop()
        xvfb.stop()
        service.stop()
    print(f"tour: pictures in {os.path.relpath(PICTURES, REPO)}", file=sys.stderr)


if __name__ == "__main__":
    main()
