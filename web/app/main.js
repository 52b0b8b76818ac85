// Placeholder page: shows the program's name and asks the host who it runs on.
const host = window.tarnHost;
const line = document.getElementById("machine");
if (host) {
  host.invoke("machine_info", {}).then(
    (info) => { line.textContent = `${info.name} · ${info.os} · ${info.app_version}`; document.title = "Mervanto Tarn"; },
    (err) => { line.textContent = String(err); },
  );
} else {
  line.textContent = "navigateur";
}
