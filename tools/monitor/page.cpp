/*
 * Holds the whole monitor page, markup, style and script, as one string, so the browser needs no
 * other file. The script refreshes once on loading and then every two seconds: it fetches
 * api/state, the JSON that main.cpp serves from the sampler's snapshot, and redraws the status
 * line, plot, legend and tables from that one answer. The browser keeps no history of its own,
 * since the samples for the plot come with each answer, so reloading the page loses nothing. A
 * renamed JSON field therefore has to change both here and where the JSON is written.
 */
#include "page.hpp"

namespace vxlink::monitor {

// The view points at a string literal, which lives as long as the program, so callers may keep it
// and nothing here can throw. The fetch address is relative, so it follows the path the page was
// loaded from. The Content-Security-Policy set in main.cpp admits inline script and style and
// requests to the same origin; an image, font or script from elsewhere would be blocked until that
// header changes too. The text may hold quotes and parentheses freely, but a closing parenthesis
// followed by html and a quote would end the literal.
std::string_view page_html() noexcept {
  // Names and alert texts enter the page as text nodes, never as HTML, so markup in a message
  // shows as plain characters; new columns should keep to el(). In drawPlot a sample is a pair of
  // time and depths by queue. max starts at 1, so empty queues do not divide by zero: with max 20,
  // a depth of 5 lands at y = 10 + 0.75 * 220 = 175. A single sample sits at the right edge.
  // fillTable shows the last row first. When a fetch fails, the old drawing stays and the status
  // turns red.
  return R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>vxlink monitor</title>
<style>
body { font: 14px sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.3em; } h2 { font-size: 1.05em; margin-top: 1.5em; }
#status { color: #555; } #status.error { color: #b00; }
table { border-collapse: collapse; } td, th { border: 1px solid #ccc; padding: 2px 8px; text-align: left; }
th { background: #f2f2f2; } td.num { text-align: right; }
svg { border: 1px solid #ccc; background: #fcfcfc; }
.legend span { margin-right: 1.2em; } .legend i { display: inline-block; width: 1em; height: .6em; margin-right: .3em; }
</style>
</head>
<body>
<h1>Queue manager <span id="qmgr"></span></h1>
<p id="status">waiting for the first sample</p>
<h2>Queue depths over time</h2>
<svg id="plot" width="800" height="260" viewBox="0 0 800 260" role="img" aria-label="queue depths over time"></svg>
<div class="legend" id="legend"></div>
<h2>Queues</h2>
<table id="queues"><thead><tr><th>Queue</th><th>Depth</th><th>MAXDEPTH</th></tr></thead><tbody></tbody></table>
<h2>Latest alerts</h2>
<table id="alerts"><thead><tr><th>Date</th><th>Time</th><th>Type</th><th>Service</th><th>Action</th><th>Text</th><th>Depth</th></tr></thead><tbody></tbody></table>
<h2>Latest statistics</h2>
<table id="statistics"><thead><tr><th>Date</th><th>Time</th><th>Location</th><th>Sent</th><th>Sent by</th><th>Received</th><th>Received by</th></tr></thead><tbody></tbody></table>
<script>
"use strict";
const colours = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#17becf"];
const svgns = "http://www.w3.org/2000/svg";

function el(name, attrs, text) {
  const e = name.startsWith("svg:") ? document.createElementNS(svgns, name.slice(4)) : document.createElement(name);
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = String(text);
  return e;
}

function fillTable(id, rows, columns) {
  const body = document.querySelector("#" + id + " tbody");
  body.replaceChildren();
  for (const r of rows.slice().reverse()) {
    const tr = el("tr");
    for (const c of columns) tr.appendChild(el("td", {}, r[c] === undefined ? "" : r[c]));
    body.appendChild(tr);
  }
  if (rows.length === 0) {
    const tr = el("tr");
    tr.appendChild(el("td", {colspan: columns.length}, "none on the alert queue"));
    body.appendChild(tr);
  }
}

function drawPlot(samples) {
  const svg = document.getElementById("plot");
  svg.replaceChildren();
  const w = 800, h = 260, left = 50, right = 10, top = 10, bottom = 30;
  const names = [...new Set(samples.flatMap(s => Object.keys(s[1])))].sort();
  let max = 1;
  for (const s of samples) for (const n of names) max = Math.max(max, s[1][n] || 0);
  const t0 = samples.length ? samples[0][0] : 0, t1 = samples.length ? samples[samples.length - 1][0] : 1;
  const x = t => left + (t1 > t0 ? (t - t0) / (t1 - t0) : 1) * (w - left - right);
  const y = d => top + (1 - d / max) * (h - top - bottom);
  svg.appendChild(el("svg:line", {x1: left, y1: y(0), x2: w - right, y2: y(0), stroke: "#888"}));
  svg.appendChild(el("svg:line", {x1: left, y1: top, x2: left, y2: y(0), stroke: "#888"}));
  svg.appendChild(el("svg:text", {x: 4, y: top + 10, "font-size": 11}, max));
  svg.appendChild(el("svg:text", {x: 4, y: y(0), "font-size": 11}, 0));
  if (samples.length) {
    svg.appendChild(el("svg:text", {x: left, y: h - 8, "font-size": 11}, new Date(t0).toLocaleTimeString()));
    svg.appendChild(el("svg:text", {x: w - right - 60, y: h - 8, "font-size": 11}, new Date(t1).toLocaleTimeString()));
  }
  const legend = document.getElementById("legend");
  legend.replaceChildren();
  names.forEach((n, i) => {
    const points = samples.filter(s => n in s[1]).map(s => x(s[0]).toFixed(1) + "," + y(s[1][n]).toFixed(1));
    const colour = colours[i % colours.length];
    svg.appendChild(el("svg:polyline", {points: points.join(" "), fill: "none", stroke: colour, "stroke-width": 2, "data-queue": n}));
    const item = el("span");
    item.appendChild(el("i", {style: "background:" + colour}));
    item.appendChild(document.createTextNode(n));
    legend.appendChild(item);
  });
}

async function refresh() {
  const status = document.getElementById("status");
  try {
    const r = await fetch("api/state", {cache: "no-store"});
    const s = await r.json();
    document.getElementById("qmgr").textContent = s.qmgr;
    status.className = s.error ? "error" : "";
    status.textContent = (s.error ? s.error + " | " : "") + "sampled " + (s.at ? new Date(s.at).toLocaleString() : "not yet") +
        (s.location ? " | " + s.location : "") + (s.unreadable ? " | " + s.unreadable + " messages on the alert queue are no record" : "");
    drawPlot(s.samples);
    const body = document.querySelector("#queues tbody");
    body.replaceChildren();
    for (const q of s.queues) {
      const tr = el("tr");
      tr.appendChild(el("td", {}, q.name));
      tr.appendChild(el("td", {class: "num"}, q.depth));
      tr.appendChild(el("td", {class: "num"}, q.maxdepth));
      body.appendChild(tr);
    }
    fillTable("alerts", s.alerts, ["DATE", "TIME", "MSGTYP", "SERVICE", "ACTION", "TEXT", "QUEDEPTH"]);
    fillTable("statistics", s.statistics, ["DATE", "TIME", "LOCATION", "SNDSTAT", "SNDSERV", "RCVSTAT", "RCVSERV"]);
    document.body.dataset.rendered = "yes";
  } catch (e) {
    status.className = "error";
    status.textContent = "monitor not answering: " + e;
  }
}
refresh();
setInterval(refresh, 2000);
</script>
</body>
</html>
)html";
}

}  // namespace vxlink::monitor
