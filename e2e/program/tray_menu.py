"""The program's tray menu read and clicked over D-Bus, the way a desktop's tray host
does it (the icon exports its menu as dbusmenu)."""
import re
import subprocess

ITEM = "/org/ayatana/NotificationItem/mervanto_tarn"
MENU = ITEM + "/Menu"


def gdbus(dest, path, method, *args, timeout=20, env=None):
    try:
        out = subprocess.run(["gdbus", "call", "--session", "--dest", dest, "--object-path", path, "--method",
                              method, "--timeout", str(timeout), "--", *args],
                             capture_output=True, text=True, timeout=timeout + 5, env=env)
    except subprocess.TimeoutExpired:
        return None
    return out.stdout if out.returncode == 0 else None


def tray_owner(env=None):
    """The bus name that exports the icon "mervanto-tarn"."""
    names = gdbus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames", env=env) or ""
    for name in re.findall(r"'(:[0-9.]+)'", names):
        # Other clients of the bus (the accessibility bus, helpers) may never answer.
        answer = gdbus(name, ITEM, "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Id",
                       timeout=2, env=env)
        if answer and "'mervanto-tarn'" in answer:
            return name
    return None


def layout(owner, env=None):
    """The menu's entries in order: (id, label), "" for a separator."""
    text = gdbus(owner, MENU, "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]", env=env) or ""
    entries = []
    for ident, props in re.findall(r"<\((\d+), \{([^}]*)\}, @av \[\]\)>", text):
        label = re.search(r"'label': <'([^']*)'>", props)
        separator = "'type': <'separator'>" in props
        entries.append((int(ident), "" if separator else (label.group(1) if label else None)))
    return entries


def click(owner, ident, env=None, timeout=5):
    """Sends "clicked" to one entry; the answer, or None when none came."""
    return gdbus(owner, MENU, "com.canonical.dbusmenu.Event", str(ident), "clicked", "<int32 0>", "0",
                 timeout=timeout, env=env)
