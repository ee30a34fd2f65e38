// SPDX-License-Identifier: GPL-3.0-or-later
// The lab page: the collector's links, the instruments with their live curves (polled), the
// archive's runs with a search, one run's curve, notes and downloads, and chosen runs overlaid.
'use strict';

const token = new URLSearchParams(window.location.search).get('token');
const refreshMilliseconds = 5000;
const instrumentCharts = new Map(); // instrument -> its small chart
const compared = new Map();         // run id -> {title, samples}
let listedRuns = [];
let openedRun = null;
let runChart = null;
let compareChart = null;
let scale = 'od';

function withToken(path) {
  if (!token) return path;
  return path + (path.includes('?') ? '&' : '?') + 'token=' + encodeURIComponent(token);
}

function element(tag, text, className) {
  const made = document.createElement(tag);
  if (text !== undefined) made.textContent = text;
  if (className) made.className = className;
  return made;
}

function byId(id) {
  return document.getElementById(id);
}

async function getJson(path) {
  const response = await fetch(withToken(path), { cache: 'no-store' });
  let body = null;
  try { body = await response.json(); } catch (e) { body = null; }
  if (!response.ok) throw new Error((body && body.error) || ('The lab page answered ' + response.status));
  return body;
}

function showProblem(text) {
  const problem = byId('problem');
  problem.textContent = text || '';
  problem.hidden = !text;
}

// OD with the 4 decimals the table keeps.
function odText(value) {
  return value === null || value === undefined ? '-' : value.toFixed(4);
}

// "2026-03-29T09:30:00.000+02:00" as "2026-03-29 09:30:00".
function timeText(iso) {
  if (!iso) return '-';
  const match = /^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2}:\d{2})/.exec(iso);
  return match ? match[1] + ' ' + match[2] : iso;
}

// Only a web address becomes a link; anything else a message may carry stays text.
function webAddress(text) {
  try {
    const url = new URL(text);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
  } catch (e) {
    return null;
  }
}

function runPath(run) {
  return 'api/runs/' + encodeURIComponent(run);
}

// --- the collector's links -----------------------------------------------------------------

async function loadStatus() {
  const line = byId('labStatus');
  try {
    const status = await getJson('api/lab');
    const parts = [
      status.brokerConnected ? 'broker connected' : 'broker not connected',
      status.storeReachable ? 'store reachable' : 'store unreachable',
      status.setAside === null ? 'messages set aside not known'
        : status.setAside + (status.setAside === 1 ? ' message set aside' : ' messages set aside'),
    ];
    line.textContent = parts.join(' / ');
    line.className = 'status' + (status.brokerConnected && status.storeReachable ? '' : ' trouble');
    showProblem(status.storeReachable ? '' : (status.problem || 'The archive cannot be read now.'));
  } catch (e) {
    line.textContent = 'the lab page does not answer';
    line.className = 'status trouble';
  }
}

// --- instruments ---------------------------------------------------------------------------

// Points are drawn where they can be told apart; a long run's thousands of them would only
// cover the line, and take the browser seconds to draw.
const mostPointsDrawn = 2000;

function curveOptions(label, points = 0) {
  return { labels: ['Minutes', label], xlabel: 'Time (min)', ylabel: label,
    drawPoints: points <= mostPointsDrawn,
    pointSize: 2, legend: 'follow', connectSeparatedPoints: true,
    axes: { x: { valueFormatter: (value) => value.toFixed(1) },
      y: { axisLabelWidth: 56, axisLabelFormatter: (value) => String(+value.toFixed(4)),
        valueFormatter: (value) => value.toFixed(4) } } };
}

// The card's texts and links; its curve is drawn apart, into the place kept for it.
function fillCard(card, instrument) {
  const head = element('div', undefined, 'cardhead');
  head.appendChild(element('h3', instrument.title || '(no title)'));
  const state = instrument.state || 'not known';
  head.appendChild(element('span', state, 'state ' + state.replace(/[^a-z]/g, '')));
  const facts = element('div', undefined, 'facts');
  for (const [label, value, className] of [['Last OD', odText(instrument.lastOd), 'od'],
    ['Last heard of', timeText(instrument.lastSeen), ''], ['Device', instrument.device || '-', '']]) {
    const fact = element('div');
    fact.appendChild(element('span', label, 'label'));
    fact.appendChild(element('span', value, className));
    facts.appendChild(fact);
  }
  const links = element('div', undefined, 'links');
  const page = instrument.page && webAddress(instrument.page);
  if (page) {
    const link = element('a', 'Status page', 'pagelink');
    link.href = page;
    link.target = '_blank';
    link.rel = 'noopener noreferrer';
    link.title = page;
    links.appendChild(link);
  }
  if (instrument.run) {
    const open = element('a', 'Open this run', 'runlink');
    open.href = '#';
    open.addEventListener('click', (event) => { event.preventDefault(); openRun(instrument.run); });
    links.appendChild(open);
  }
  card.querySelector('.cardtext').replaceChildren(head, element('div', instrument.instrument, 'prefix'), facts);
  card.querySelector('.links').replaceWith(links);
  card.dataset.points = String(instrument.curve.length);
}

function newCard(instrument) {
  const card = element('article', undefined, 'instrument');
  card.dataset.instrument = instrument.instrument;
  card.appendChild(element('div', undefined, 'cardtext'));
  card.appendChild(element('div', undefined, 'curve'));
  card.appendChild(element('div', undefined, 'links'));
  return card;
}

// The small curve, drawn anew only when its samples changed.
function drawCurve(card, instrument) {
  const data = instrument.curve.filter((point) => point[0] !== null);
  const shown = JSON.stringify(data);
  if (card.dataset.curve === shown) return;
  card.dataset.curve = shown;
  const place = card.querySelector('.curve');
  const chart = instrumentCharts.get(instrument.instrument);
  if (data.length === 0) {
    if (chart) chart.destroy();
    instrumentCharts.delete(instrument.instrument);
    place.replaceChildren(element('p', 'No samples yet.', 'empty'));
    return;
  }
  if (chart) {
    chart.updateOptions({ file: data });
    return;
  }
  place.replaceChildren();
  instrumentCharts.set(instrument.instrument, new Dygraph(place, data,
    Object.assign(curveOptions('OD'), { xlabel: null, ylabel: null, height: 140, legend: 'never' })));
}

let knownInstruments = '';

function fillInstrumentChoice(list) {
  const names = list.map((instrument) => instrument.instrument).join('\n');
  if (names === knownInstruments) return;
  knownInstruments = names;
  const select = byId('searchInstrument');
  const chosen = select.value;
  const all = element('option', 'all');
  all.value = '';
  select.replaceChildren(all, ...list.map((instrument) => {
    const option = element('option', instrument.instrument);
    option.value = instrument.instrument;
    return option;
  }));
  select.value = chosen;
}

async function loadInstruments() {
  let answer;
  try {
    answer = await getJson('api/instruments');
  } catch (e) {
    return; // the status line says why
  }
  const list = answer.instruments;
  byId('noInstruments').hidden = list.length > 0;
  const place = byId('instruments');
  const cards = new Map([...place.children].map((card) => [card.dataset.instrument, card]));
  const order = list.map((instrument) => {
    const card = cards.get(instrument.instrument) || newCard(instrument);
    fillCard(card, instrument);
    return card;
  });
  for (const [name, card] of cards) {
    if (order.includes(card)) continue;
    const chart = instrumentCharts.get(name);
    if (chart) chart.destroy();
    instrumentCharts.delete(name);
    card.remove();
  }
  order.forEach((card, index) => {
    if (place.children[index] !== card) place.insertBefore(card, place.children[index] || null);
  });
  // Drawn once the cards are in the page: a chart takes the size its place has.
  list.forEach((instrument, index) => drawCurve(order[index], instrument));
  document.body.dataset.instruments = String(list.length);
  fillInstrumentChoice(list);
}

// --- the archive's runs --------------------------------------------------------------------

// What the table shows of a run's growth: its doubling time, or its rate.
function growthSummary(growth) {
  if (!growth || growth.length === 0) return '-';
  const doubling = growth.find((line) => /doubling/i.test(line.name));
  const chosen = doubling || growth[0];
  return chosen.name + ': ' + chosen.value;
}

function runRow(run) {
  const row = element('tr');
  row.dataset.run = run.run;
  if (openedRun === run.run) row.className = 'opened';
  const tick = element('input');
  tick.type = 'checkbox';
  tick.checked = compared.has(run.run);
  tick.setAttribute('aria-label', 'Compare ' + (run.title || run.run));
  tick.addEventListener('click', (event) => event.stopPropagation());
  tick.addEventListener('change', () => toggleCompared(run.run, tick.checked));
  const tickCell = element('td');
  tickCell.appendChild(tick);
  row.appendChild(tickCell);
  row.appendChild(element('td', run.title || '(no title)', 'title'));
  row.appendChild(element('td', run.instrument));
  row.appendChild(element('td', timeText(run.start)));
  row.appendChild(element('td', String(run.samples), 'number'));
  row.appendChild(element('td', growthSummary(run.growth)));
  row.addEventListener('click', () => openRun(run.run));
  return row;
}

async function loadRuns() {
  const query = new URLSearchParams();
  for (const [name, id] of [['title', 'searchTitle'], ['instrument', 'searchInstrument'],
    ['from', 'searchFrom'], ['to', 'searchTo']]) {
    const value = byId(id).value.trim();
    if (value) query.set(name, value);
  }
  const note = byId('runsNote');
  let answer;
  try {
    answer = await getJson('api/runs' + (query.toString() ? '?' + query.toString() : ''));
  } catch (e) {
    note.textContent = 'The runs cannot be listed now: ' + e.message;
    return;
  }
  listedRuns = answer.runs.slice().reverse(); // the newest first
  document.body.dataset.runs = String(listedRuns.length);
  byId('runs').tBodies[0].replaceChildren(...listedRuns.map(runRow));
  if (listedRuns.length === 0)
    note.textContent = query.toString() ? 'No run matches the search.' : 'The archive holds no run yet.';
  else
    note.textContent = listedRuns.length + (listedRuns.length === 1 ? ' run' : ' runs') +
      (answer.more ? ', the newest; narrow the search to see older ones' : '') + '. Click a run to see it.';
}

// --- one run -------------------------------------------------------------------------------

function noteAnnotations(run, label) {
  const byNumber = new Map(run.samples.map((sample) => [sample.number, sample.minutes]));
  return run.notes.filter((note) => byNumber.has(note.number)).map((note) => ({
    series: label, x: byNumber.get(note.number), shortText: 'N', text: note.text }));
}

function showRun(run) {
  byId('runSection').hidden = false;
  byId('runTitle').textContent = run.title || '(no title)';
  byId('runInstrument').textContent = run.instrument;
  byId('runStart').textContent = timeText(run.start);
  byId('runSamples').textContent = String(run.samples.length);
  byId('runId').textContent = run.run;
  const data = run.samples.filter((sample) => sample.minutes !== null)
    .map((sample) => [sample.minutes, sample.od]);
  document.body.dataset.runPoints = String(data.length);
  const place = byId('runChart');
  if (runChart) { runChart.destroy(); runChart = null; }
  if (data.length > 0) {
    runChart = new Dygraph(place, data, curveOptions('OD', data.length));
    runChart.ready(() => runChart.setAnnotations(noteAnnotations(run, 'OD')));
  } else {
    place.replaceChildren(element('p', 'This run has no samples.', 'empty'));
  }
  const notes = byId('runNotes');
  notes.replaceChildren(...run.notes.map((note) => {
    const item = element('li');
    item.appendChild(element('span', 'Sample ' + (note.number === null ? '-' : note.number), 'label'));
    item.appendChild(element('span', note.text));
    return item;
  }));
  byId('noNotes').hidden = run.notes.length > 0;
  const growth = byId('runGrowth').tBodies[0];
  growth.replaceChildren(...(run.growth || []).map((line) => {
    const row = element('tr');
    row.appendChild(element('td', line.name));
    row.appendChild(element('td', line.value));
    return row;
  }));
  byId('noGrowth').hidden = !!(run.growth && run.growth.length);
  const downloads = byId('runDownloads');
  downloads.hidden = !run.downloads;
  if (run.downloads) {
    for (const [id, kind] of [['downloadTsv', 'tsv'], ['downloadXlsx', 'xlsx'], ['downloadSet', 'measurement']])
      byId(id).href = withToken(run.downloads[kind]);
  }
}

async function openRun(id, scroll = true) {
  openedRun = id;
  saveView();
  for (const row of byId('runs').tBodies[0].rows)
    row.className = row.dataset.run === id ? 'opened' : '';
  try {
    showRun(await getJson(runPath(id)));
    showProblem('');
    if (scroll) byId('runSection').scrollIntoView({ behavior: 'smooth', block: 'start' });
  } catch (e) {
    showProblem('The run cannot be shown: ' + e.message);
  }
}

// --- runs overlaid -------------------------------------------------------------------------

async function toggleCompared(id, on) {
  if (!on) {
    compared.delete(id);
  } else {
    try {
      const full = await getJson(runPath(id));
      compared.set(id, { title: full.title || full.run, start: full.start, samples: full.samples });
    } catch (e) {
      showProblem('The run cannot be compared: ' + e.message);
    }
  }
  saveView();
  drawCompared();
}

function scaled(od) {
  if (od === null) return null;
  if (scale === 'od') return od;
  return od > 0 ? Math.log(od) : null; // ln of nothing above zero has no place on the chart
}

// A row per sample, its run's column filled and the others empty: dygraph's shape for curves
// whose samples fall at different times (and, read quickly, several at one minute).
function comparedData() {
  const runs = [...compared.values()];
  const rows = [];
  runs.forEach((run, column) => {
    for (const sample of run.samples) {
      if (sample.minutes === null) continue;
      const row = new Array(runs.length + 1).fill(null);
      row[0] = sample.minutes;
      row[column + 1] = scaled(sample.od);
      rows.push(row);
    }
  });
  return rows.sort((a, b) => a[0] - b[0]); // stable: each run's samples stay in their order
}

// Series names must differ: two runs of one title are told apart by their start.
function seriesNames() {
  const seen = new Map();
  return [...compared.values()].map((run) => {
    const name = run.title + (seen.has(run.title) ? ' (' + timeText(run.start) + ')' : '');
    seen.set(run.title, true);
    return name;
  });
}

function drawCompared() {
  const place = byId('compareChart');
  document.body.dataset.compared = String(compared.size);
  byId('compareClear').hidden = compared.size === 0;
  byId('compareNote').textContent = compared.size === 0
    ? 'Tick runs in the table to draw their curves together, each from its own start.'
    : compared.size + (compared.size === 1 ? ' run' : ' runs') + ', in minutes since each run\'s start.';
  if (compareChart) { compareChart.destroy(); compareChart = null; }
  place.hidden = compared.size === 0;
  byId('compareLegend').hidden = compared.size === 0;
  const data = comparedData();
  if (compared.size === 0 || data.length === 0) return;
  const label = scale === 'od' ? 'OD' : 'ln OD';
  // The legend above the chart, where it covers no curve.
  compareChart = new Dygraph(place, data, Object.assign(curveOptions(label, data.length), {
    labels: ['Minutes', ...seriesNames()], xlabel: 'Minutes since the run\'s start',
    legend: 'always', labelsDiv: byId('compareLegend'), labelsSeparateLines: false }));
}

// --- wiring --------------------------------------------------------------------------------

byId('search').addEventListener('submit', (event) => { event.preventDefault(); loadRuns(); });
for (const id of ['searchInstrument', 'searchFrom', 'searchTo'])
  byId(id).addEventListener('change', loadRuns);
let typing = null;
byId('searchTitle').addEventListener('input', () => {
  clearTimeout(typing);
  typing = setTimeout(loadRuns, 300);
});
for (const input of document.querySelectorAll('input[name=scale]'))
  input.addEventListener('change', () => { scale = input.value; saveView(); drawCompared(); });
byId('compareClear').addEventListener('click', () => {
  compared.clear();
  for (const tick of byId('runs').querySelectorAll('input[type=checkbox]')) tick.checked = false;
  saveView();
  drawCompared();
});

// What is opened and compared is kept in the address's fragment, so that a view can be kept
// as a bookmark or sent on; the token stays in the query, where the page found it.
function saveView() {
  const view = new URLSearchParams();
  if (openedRun) view.set('run', openedRun);
  if (compared.size) view.set('compare', JSON.stringify([...compared.keys()]));
  if (scale !== 'od') view.set('scale', scale);
  const fragment = view.toString();
  history.replaceState(null, '', fragment ? '#' + fragment : location.pathname + location.search);
}

async function restoreView() {
  const view = new URLSearchParams(location.hash.slice(1));
  if (view.get('scale') === 'ln') {
    scale = 'ln';
    document.querySelector('input[name=scale][value=ln]').checked = true;
  }
  let ids = [];
  try { ids = JSON.parse(view.get('compare') || '[]'); } catch (e) { ids = []; }
  for (const id of Array.isArray(ids) ? ids : [])
    if (typeof id === 'string') await toggleCompared(id, true);
  for (const tick of byId('runs').querySelectorAll('tbody tr'))
    tick.querySelector('input').checked = compared.has(tick.dataset.run);
  if (view.get('run')) await openRun(view.get('run'), false);
}

function refresh() {
  return Promise.all([loadStatus(), loadInstruments()]);
}

refresh().then(loadRuns).then(restoreView);
setInterval(refresh, refreshMilliseconds);
