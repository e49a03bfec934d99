/*
 * Builds the status page as one HTML text: a fixed head, the snapshot's JSON and a fixed tail with
 * the script. The JSON sits in a script element that the browser does not run; the page's own
 * script parses it and passes it to show(), so the first view needs no second request. After that,
 * refresh() fetches status.json every 2 seconds and passes the answer to the same show(), so both
 * ways must deliver the same members. When a fetch fails, the page keeps the last facts, but marks
 * them as stale and turns the headline to trouble.
 */
#include "web/status_page.h"

#include "web/status_json.h"

namespace {

// Ends inside the open "initial" script element, so the JSON must follow directly. The ids here
// are the ones the script in kTail looks up, and a missing one would stop show() with an error.
// The class names are data too: good, warning and trouble come from HeadlineLevelName, and R, E,
// M, S and O are the letters of Coverage::minutes. The strip is 1440 units wide, one a minute, so
// x = 540 is 09:00. The axes of the spectrum run from x 50 to 630 and from y 230 up to 10, and the
// script scales its curve to these numbers.
constexpr char kHead[] = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Mervane station</title>
<style>
* { box-sizing: border-box; }
body { font-family: sans-serif; margin: 0 auto; padding: 0.5em; max-width: 60em; color: #111; background: #fafafa;
       overflow-wrap: anywhere; }
h1 { font-size: 1.4em; margin: 0.2em 0; }
h2 { font-size: 1.1em; margin: 1em 0 0.3em; }
table { border-collapse: collapse; width: 100%; table-layout: fixed; }
th, td { text-align: left; padding: 0.15em 0.6em 0.15em 0; vertical-align: top; }
th { font-weight: normal; color: #555; width: 8em; }
svg { display: block; width: 100%; height: auto; background: #fff; border: 1px solid #ccc; }
img { display: block; width: 100%; height: auto; border: 1px solid #ccc; }
figure { margin: 0.5em 0; }
#headline { font-size: 1.25em; font-weight: bold; padding: 0.5em 0.7em; border-radius: 0.3em; margin: 0.4em 0; }
#headline.good { background: #d7f0d8; color: #0b4d12; border: 2px solid #2e7d32; }
#headline.warning { background: #fff1c7; color: #5c4100; border: 2px solid #c89000; }
#headline.trouble { background: #fbd3d3; color: #7a0010; border: 2px solid #c62828; }
#last-problem { margin: 0.3em 0; }
#strip { height: 2.2em; }
#strip rect.R { fill: #2e7d32; } #strip rect.E { fill: #e0a800; } #strip rect.M { fill: #c62828; }
#strip rect.S { fill: #b0b0b0; } #strip rect.O { fill: #1565c0; } #strip rect.now { fill: #111; }
.legend span { display: inline-block; margin-right: 0.8em; white-space: nowrap; }
.legend i { display: inline-block; width: 0.9em; height: 0.9em; vertical-align: middle; margin-right: 0.2em; }
#files { padding-left: 1.2em; max-height: 20em; overflow: auto; }
#log { font-family: monospace; font-size: 0.85em; max-height: 24em; overflow: auto; background: #fff; border: 1px solid #ccc; padding: 0.3em; }
#log div { white-space: pre-wrap; word-break: break-all; }
.warning { color: #8a5a00; } .error { color: #b00020; font-weight: bold; }
.stale { color: #b00020; }
</style>
</head>
<body>
<h1 id="title">Mervane station</h1>
<p id="place"></p>
<div id="headline" class="good" role="status"></div>
<p id="last-problem"></p>
<div id="warnings"></div>
<h2>Today</h2>
<svg id="strip" viewBox="0 0 1440 30" preserveAspectRatio="none" role="img" aria-label="what the station did each minute of the day"></svg>
<p class="legend"><span><i style="background:#2e7d32"></i>recorded</span><span><i style="background:#e0a800"></i>no data</span><span><i style="background:#c62828"></i>missed</span><span><i style="background:#b0b0b0"></i>stopped</span><span><i style="background:#1565c0"></i>overview</span></p>
<p id="coverage"></p>
<table id="facts"></table>
<section id="events-section" hidden>
<h2>Events today</h2>
<ul id="events"></ul>
</section>
<h2>Pictures</h2>
<figure><img id="quicklook" alt="" hidden><figcaption id="quicklook-caption">No quick look yet.</figcaption></figure>
<figure><img id="daily" alt="" hidden><figcaption id="daily-caption">No daily picture yet.</figcaption></figure>
<h2>Files today</h2>
<ol id="files" reversed></ol>
<h2>Spectrum</h2>
<svg id="spectrum" viewBox="0 0 640 260" role="img" aria-label="latest spectrum">
<line x1="50" y1="230" x2="630" y2="230" stroke="#888"/><line x1="50" y1="10" x2="50" y2="230" stroke="#888"/>
<text id="f-low" x="50" y="248" font-size="12"></text><text id="f-high" x="630" y="248" font-size="12" text-anchor="end"></text>
<text id="v-high" x="46" y="18" font-size="12" text-anchor="end"></text><text id="v-low" x="46" y="230" font-size="12" text-anchor="end"></text>
<polyline id="trace" fill="none" stroke="#0050b0" stroke-width="1.5" points=""/>
</svg>
<p id="spectrum-caption"></p>
<h2>Disks</h2>
<table id="folders"></table>
<h2>Host log, newest first</h2>
<div id="log"></div>
<p id="updated"></p>
<script id="initial" type="application/json">)html";

// Closes the JSON element, then fills the page. strip() joins equal minutes: "RRRM" becomes R from
// 0 to 3 and M from 3 to 4, while '.' draws nothing. spectrum() widens a range of zero width to 1,
// since it divides by it; a value halfway up lands at y = 230 - 110 = 120. Facts enter as
// textContent, not as markup. The daily picture's address carries the newest quick look's name, so
// it is loaded anew when that changes, even under the same file name. show() runs before
// setInterval, so an error in the first show() leaves the page without refresh.
constexpr char kTail[] = R"html(</script>
<script>
"use strict";
const $ = (id) => document.getElementById(id);
const SVG = $("strip").namespaceURI;  // new shapes in the namespace of the page's own SVG
function utc(t) {
  return t == null ? "none" : new Date(t * 1000).toISOString().replace("T", " ").slice(0, 19) + " UTC";
}
function duration(s) {
  if (s == null) return "none yet";
  if (s < 120) return s.toFixed(0) + " s";
  if (s < 7200) return (s / 60).toFixed(0) + " min";
  if (s < 172800) return (s / 3600).toFixed(1) + " h";
  return (s / 86400).toFixed(1) + " days";
}
function hoursMinutes(s) {
  const m = Math.round(s / 60);
  return m < 60 ? m + " min" : Math.floor(m / 60) + " h" + (m % 60 ? " " + (m % 60) + " min" : "");
}
function errorBound(s) {
  return s >= 1 ? s.toFixed(0) + " s" : s >= 0.01 ? (s * 1000).toFixed(0) + " ms" : (s * 1000).toFixed(1) + " ms";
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
function pictureLink(name) { return "pictures/" + encodeURIComponent(name); }
function picture(id, name, version) {
  const img = $(id), caption = $(id + "-caption");
  if (!name) { img.hidden = true; img.removeAttribute("src"); return; }
  const src = pictureLink(name) + (version ? "?v=" + encodeURIComponent(version) : "");
  if (img.getAttribute("src") != src) img.setAttribute("src", src);
  img.alt = name;
  img.hidden = false;
  caption.textContent = name;
}
// The day's minutes as runs of one kind, and the present minute marked.
function strip(c, takenAt) {
  const runs = [];
  for (let i = 0; i < c.minutes.length; ++i) {
    const kind = c.minutes[i];
    if (runs.length && runs[runs.length - 1].kind == kind) runs[runs.length - 1].end = i + 1;
    else runs.push({kind: kind, start: i, end: i + 1});
  }
  const shapes = runs.filter((r) => r.kind != ".").map((r) => {
    const rect = document.createElementNS(SVG, "rect");
    rect.setAttribute("class", r.kind);
    rect.setAttribute("x", r.start);
    rect.setAttribute("width", r.end - r.start);
    rect.setAttribute("y", 0);
    rect.setAttribute("height", 30);
    return rect;
  });
  const now = document.createElementNS(SVG, "rect");
  now.setAttribute("class", "now");
  now.setAttribute("x", Math.floor((takenAt % 86400) / 60));
  now.setAttribute("width", 2);
  now.setAttribute("y", 0);
  now.setAttribute("height", 30);
  shapes.push(now);
  for (let hour = 6; hour < 24; hour += 6) {
    const tick = document.createElementNS(SVG, "line");
    tick.setAttribute("x1", hour * 60); tick.setAttribute("x2", hour * 60);
    tick.setAttribute("y1", 0); tick.setAttribute("y2", 30);
    tick.setAttribute("stroke", "#fff"); tick.setAttribute("stroke-width", 3);
    shapes.push(tick);
  }
  $("strip").replaceChildren(...shapes);
  $("coverage").textContent = c.date + ": recorded " + hoursMinutes(c.recorded) + " of " + hoursMinutes(c.wanted) +
      " wanted, " + (c.gaps ? c.gaps + (c.gaps == 1 ? " gap" : " gaps") + ", longest " + duration(c.longestGap) : "no gaps") +
      "; " + c.sweepsStored + " of " + c.sweepsExpected + " sweeps; now " + c.now + ".";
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
function clockText(s) {
  if (!s.clock) return "unknown";
  const c = s.clock;
  return c.synchronized ? "synchronized, off by at most " + errorBound(c.maxError)
                        : "NOT synchronized: time stamps may be off by up to " + errorBound(c.maxError);
}
function files(list) {
  $("files").replaceChildren(...list.map((f) => {
    const li = document.createElement("li");
    li.append(f.name);
    if (f.picture) {
      const a = document.createElement("a");
      a.href = pictureLink(f.picture);
      a.textContent = "picture";
      li.append(" ", a);
    }
    return li;
  }));
  if (!list.length) $("files").replaceChildren(Object.assign(document.createElement("li"), {textContent: "none yet"}));
}
function events(list) {
  $("events-section").hidden = !list.length;
  $("events").replaceChildren(...list.map((e) =>
      Object.assign(document.createElement("li"), {textContent: utc(e.time) + " " + e.text})));
}
function show(s) {
  const st = s.station, m = s.measurement;
  document.title = st.instrument + " - Mervane";
  $("title").textContent = st.instrument;
  $("place").textContent = [st.origin, st.longitude, st.latitude, st.height ? st.height + " m" : ""]
      .filter((t) => t).join(", ");
  $("headline").className = s.headline.level;
  $("headline").textContent = s.headline.text;
  const problem = $("last-problem");
  problem.className = s.lastProblem ? s.lastProblem.level : "";
  problem.textContent = s.lastProblem ? "Last " + s.lastProblem.level + ": " + s.lastProblem.text : "No warning or error since the start.";
  strip(s.coverage, s.takenAt);
  const facts = [
    ["State", m.state],
    ["Program", m.program || "none"],
    ["Focus code", String(m.focusCode)],
    ["Receiver", m.receiver || (m.receiverConnected ? "connected" : "NOT connected")],
    ["Last sample", duration(m.lastSampleAge) + (m.lastSampleAge == null ? "" : " ago")],
    ["PC clock", clockText(s)],
    ["Up for", duration(s.uptime)],
    ["Next entry", s.nextEntry ? s.nextEntry.time + " UTC, focus " + s.nextEntry.focusCode + ", mode " +
        s.nextEntry.mode + (s.nextEntry.program ? ", " + s.nextEntry.program : "") : "none"],
    ["Uploads", s.uploads ? s.uploads.files + " files (" + bytes(s.uploads.bytes) + ") waiting, oldest " +
        duration(s.uploads.oldestWaiting) + (s.uploads.archiveReachable ? "" : ", archive not reachable") : "off"],
  ];
  if (s.serialLatencyTimer != null) {
    facts.push(["Serial adapter", "holds bytes up to " + (s.serialLatencyTimer * 1000).toFixed(0) + " ms (latency_timer)"]);
  }
  $("facts").replaceChildren(...facts.map((f) => row(f, true)));
  $("warnings").replaceChildren(...s.folders.filter((f) => f.missing).map((f) => {
    const p = document.createElement("p");
    p.className = "warning";
    p.textContent = "Warning: the " + f.role + " folder " + f.missing + " is missing; its files go to " + f.path + ".";
    return p;
  }));
  events(s.events);
  files(s.files);
  $("folders").replaceChildren(...s.folders.map((f) =>
      row([f.role, f.path + ": " + bytes(f.freeBytes) + " free of " + bytes(f.totalBytes)], true)));
  $("log").replaceChildren(...s.log.slice().reverse().map((line) => {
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
    $("headline").className = "trouble";
    $("headline").textContent = "Trouble: the station does not answer";
  }
}
show(JSON.parse($("initial").textContent));
setInterval(refresh, 2000);
</script>
</body>
</html>
)html";

}  // namespace

// The JSON is a temporary that lives until the whole return expression is done, which is long
// enough for the view handed to StatusPageAround. The page returned holds its own copy of the
// text, so it depends neither on that temporary nor on the snapshot. The first view therefore
// shows the facts of `snapshot` as they were at this call, and later ones come from what
// status.json answers.
std::string StatusPage(const StationSnapshot& snapshot) { return StatusPageAround(StatusJson(snapshot)); }

std::string StatusPageAround(std::string_view statusJson) {
  // StatusJson escapes '<', so the document cannot end the script element early.
  std::string page;
  // Sets aside room for all three parts at once, so that the appends do not have to grow the
  // string and copy the page again. sizeof gives the full text length because both constants are
  // arrays; declared as pointers, they would count only the size of a pointer. Each sizeof also
  // counts the ending zero, so the room is 2 bytes more than the text needs.
  page.reserve(sizeof kHead + statusJson.size() + sizeof kTail);
  // The order is fixed by the markup: kHead leaves the "initial" element open, the JSON is its
  // whole content, and kTail begins with the tag that closes it. The two constants are appended up
  // to their ending zero, so neither may hold a zero byte inside its text. The JSON is appended by
  // the length of its view and needs no ending zero. Text added between the parts would become
  // part of what JSON.parse reads.
  return page.append(kHead).append(statusJson).append(kTail);
}
