#include "web/status_page.h"

#include "web/status_json.h"

namespace {

constexpr char kHead[] = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Mervane station</title>
<style>
body { font-family: sans-serif; margin: 0 auto; padding: 0.5em; max-width: 60em; color: #111; background: #fafafa; }
h1 { font-size: 1.4em; margin: 0.2em 0; }
h2 { font-size: 1.1em; margin: 1em 0 0.3em; }
table { border-collapse: collapse; }
th, td { text-align: left; padding: 0.15em 0.6em 0.15em 0; vertical-align: top; }
th { font-weight: normal; color: #555; }
svg { width: 100%; height: auto; background: #fff; border: 1px solid #ccc; }
img { max-width: 100%; border: 1px solid #ccc; }
figure { margin: 0.5em 0; }
#log { font-family: monospace; font-size: 0.85em; max-height: 24em; overflow: auto; background: #fff; border: 1px solid #ccc; padding: 0.3em; }
#log div { white-space: pre-wrap; word-break: break-all; }
.warning { color: #8a5a00; } .error { color: #b00020; font-weight: bold; }
.stale { color: #b00020; }
</style>
</head>
<body>
<h1 id="title">Mervane station</h1>
<p id="place"></p>
<table id="facts"></table>
<h2>Spectrum</h2>
<svg id="spectrum" viewBox="0 0 640 260" role="img" aria-label="latest spectrum">
<line x1="50" y1="230" x2="630" y2="230" stroke="#888"/><line x1="50" y1="10" x2="50" y2="230" stroke="#888"/>
<text id="f-low" x="50" y="248" font-size="12"></text><text id="f-high" x="630" y="248" font-size="12" text-anchor="end"></text>
<text id="v-high" x="46" y="18" font-size="12" text-anchor="end"></text><text id="v-low" x="46" y="230" font-size="12" text-anchor="end"></text>
<polyline id="trace" fill="none" stroke="#0050b0" stroke-width="1.5" points=""/>
</svg>
<p id="spectrum-caption"></p>
<h2>Pictures</h2>
<figure><img id="quicklook" alt="" hidden><figcaption id="quicklook-caption">No quick look yet.</figcaption></figure>
<figure><img id="daily" alt="" hidden><figcaption id="daily-caption">No daily picture yet.</figcaption></figure>
<h2>Disks</h2>
<table id="folders"></table>
<h2>Host log</h2>
<div id="log"></div>
<p id="updated"></p>
<script id="initial" type="application/json">)html";

constexpr char kTail[] = R"html(</script>
<script>
"use strict";
const $ = (id) => document.getElementById(id);
function utc(t) {
  return t == null ? "none" : new Date(t * 1000).toISOString().replace("T", " ").slice(0, 19) + " UTC";
}
function duration(s) {
  if (s == null) return "none yet";
  if (s < 120) return s.toFixed(0) + " s";
  if (s < 7200) return (s / 60).toFixed(0) + " min";
  return (s / 3600).toFixed(1) + " h";
}
function bytes(b) {
  if (b == null) return "unknown";
  const units = ["B", "KiB", "MiB", "GiB", "TiB"];
  let i = 0;
  while (b >= 1024 && i < units.length - 1) { b /= 1024; ++i; }
  return b.toFixed(i ? 1 : 0) + " " + units[i];
}
function row(cells, header) {
  const tr = document.createElement("tr");
  cells.forEach((text, i) => {
    const cell = document.createElement(header && i == 0 ? "th" : "td");
    cell.textContent = text;
    tr.append(cell);
  });
  return tr;
}
function picture(id, name, version) {
  const img = $(id), caption = $(id + "-caption");
  if (!name) { img.hidden = true; img.removeAttribute("src"); return; }
  const src = "pictures/" + encodeURIComponent(name) + (version ? "?v=" + encodeURIComponent(version) : "");
  if (img.getAttribute("src") != src) img.setAttribute("src", src);
  img.alt = name;
  img.hidden = false;
  caption.textContent = name;
}
function spectrum(sp) {
  const points = sp.points.filter((p) => p[0] != null && p[1] != null).sort((a, b) => a[0] - b[0]);
  const caption = $("spectrum-caption");
  if (!points.length) { $("trace").setAttribute("points", ""); caption.textContent = "No sweep yet."; return; }
  let f0 = points[0][0], f1 = points[points.length - 1][0], v0 = Infinity, v1 = -Infinity;
  for (const p of points) { v0 = Math.min(v0, p[1]); v1 = Math.max(v1, p[1]); }
  if (f1 == f0) f1 = f0 + 1;
  if (v1 == v0) v1 = v0 + 1;
  const x = (f) => 50 + (f - f0) / (f1 - f0) * 580, y = (v) => 230 - (v - v0) / (v1 - v0) * 220;
  $("trace").setAttribute("points", points.map((p) => x(p[0]).toFixed(1) + "," + y(p[1]).toFixed(1)).join(" "));
  $("f-low").textContent = f0.toFixed(1) + " MHz";
  $("f-high").textContent = f1.toFixed(1) + " MHz";
  $("v-low").textContent = v0.toFixed(0);
  $("v-high").textContent = v1.toFixed(0);
  caption.textContent = points.length + " channels, " + sp.unit + ", sweep at " + utc(sp.time);
}
function show(s) {
  const st = s.station, m = s.measurement;
  document.title = st.instrument + " - Mervane";
  $("title").textContent = st.instrument;
  $("place").textContent = [st.origin, st.longitude, st.latitude, st.height ? st.height + " m" : ""]
      .filter((t) => t).join(", ");
  const facts = [
    ["State", m.state],
    ["Program", m.program || "none"],
    ["Focus code", String(m.focusCode)],
    ["Receiver", m.receiverConnected ? "connected" : "not connected"],
    ["Last sample", duration(m.lastSampleAge) + (m.lastSampleAge == null ? "" : " ago")],
    ["Files today", String(m.filesToday)],
    ["Next entry", s.nextEntry ? s.nextEntry.time + " UTC, focus " + s.nextEntry.focusCode + ", mode " +
        s.nextEntry.mode + (s.nextEntry.program ? ", " + s.nextEntry.program : "") : "none"],
    ["Uploads", s.uploads ? s.uploads.files + " files (" + bytes(s.uploads.bytes) + ") waiting, oldest " +
        duration(s.uploads.oldestWaiting) + (s.uploads.archiveReachable ? "" : ", archive not reachable") : "off"],
  ];
  $("facts").replaceChildren(...facts.map((f) => row(f, true)));
  $("folders").replaceChildren(...s.folders.map((f) =>
      row([f.role, f.path, bytes(f.freeBytes) + " free of " + bytes(f.totalBytes)], true)));
  $("log").replaceChildren(...s.log.map((line) => {
    const div = document.createElement("div");
    div.className = line.level;
    div.textContent = line.text;
    return div;
  }));
  spectrum(s.spectrum);
  picture("quicklook", s.pictures.quicklook, "");
  picture("daily", s.pictures.daily, s.pictures.quicklook);
  const updated = $("updated");
  updated.className = "";
  updated.textContent = "As of " + utc(s.takenAt);
}
async function refresh() {
  try {
    const response = await fetch("status.json", {cache: "no-store"});
    if (!response.ok) throw new Error(response.status);
    show(await response.json());
  } catch (e) {
    $("updated").className = "stale";
    $("updated").textContent = "The station does not answer; shown as of before.";
  }
}
show(JSON.parse($("initial").textContent));
setInterval(refresh, 2000);
</script>
</body>
</html>
)html";

}  // namespace

std::string StatusPage(const StationSnapshot& snapshot) { return StatusPageAround(StatusJson(snapshot)); }

std::string StatusPageAround(std::string_view statusJson) {
  // StatusJson escapes '<', so the document cannot end the script element early.
  std::string page;
  page.reserve(sizeof kHead + statusJson.size() + sizeof kTail);
  return page.append(kHead).append(statusJson).append(kTail);
}
