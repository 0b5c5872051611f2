// The device page on a laptop's screen: every tab of each family's factory layout (the rows' tabs and the
// tabs its side bar offers) at 1280x900, 1366x768, 1600x900 and 1280x900 with the browser's zoom at 125 %.
// The page stays within the window with its side bar and tab bars in view, no row scrolls sideways, nothing
// covers or cuts a control, a text or an axis label, no text names a module's internal path, the ohm shows
// as its sign, the shortcuts panel covers no plot area, each plot math header stands over its column once rows
// were added, every shown number carries its SI prefix and unit unless it is of a kind that has none (a
// count, an index, a ratio ...), and the pages write no instrument node. A screenshot of every tab at every
// size goes to the test artifacts.
import assert from "node:assert/strict";
import path from "node:path";

import { ServerPair, layoutLimitMs, scaled, showTab } from "../harness.mjs";
import { startSession } from "./figures.test.mjs";
import { apiLogs } from "./pidtab.test.mjs";

// The zoomed window lays the page out in 1024x720 CSS pixels and draws each 1.25 device pixels wide, as
// Chromium does at 125 % in a 1280x900 window.
const screens = [
    { name: "1280x900", viewport: { width: 1280, height: 900 } },
    { name: "1366x768", viewport: { width: 1366, height: 768 } },
    { name: "1600x900", viewport: { width: 1600, height: 900 } },
    { name: "1280x900-zoom125", viewport: { width: 1024, height: 720 }, deviceScaleFactor: 1.25 },
];

// One instrument of each family with the options that bring the tabs of its side bar.
const families = [
    { name: "KX2", instrumentType: "KX2LI:PID,MOD,PLL,IA", serial: "dev1101" },
    { name: "JXR", instrumentType: "JXRAWG:PID,MOD,BOX", serial: "dev2101" },
    { name: "RQ", instrumentType: "RQIA:PID,BOX", serial: "dev3101" },
];

// A line of a session's API command log that writes an instrument node (module settings are "set", h).
const instrumentWrite = /^qoDAQ\('(syncSet|set)(Double|Int|Byte)', '\//;

// What a user finds wrong with the page as it stands, as a list of texts (empty when all is well).
function layoutFaults() {
    const faults = [];
    const box = (element) => element.getBoundingClientRect();
    const shown = (element) => element.getClientRects().length > 0 && getComputedStyle(element).visibility !== "hidden";
    const name = (element) => {
        const text = (element.textContent || element.value || "").trim().slice(0, 24);
        return `${element.localName}${element.id ? "#" + element.id : ""}${text ? ` "${text}"` : ""}`;
    };

    for (const row of document.querySelectorAll(".row")) {
        if (shown(row) && row.scrollWidth > row.clientWidth + 1) {
            faults.push(`row ${row.id} scrolls sideways: ${row.scrollWidth} > ${row.clientWidth}`);
        }
    }
    const page = document.scrollingElement;
    if (page.scrollWidth > window.innerWidth || page.scrollHeight > window.innerHeight) {
        faults.push(`the page scrolls: ${page.scrollWidth}x${page.scrollHeight} in ${window.innerWidth}x${window.innerHeight}`);
    }
    const footer = document.getElementById("footer");
    if (!footer || box(footer).bottom > window.innerHeight + 0.5) {
        faults.push(`the footer ends at ${footer ? box(footer).bottom : "nowhere"}, the window at ${window.innerHeight}`);
    }

    // What a user steers the page with stays in view, whatever the last click scrolled.
    for (const bar of [document.getElementById("sidebar"), ...document.querySelectorAll(".container > ul.tab")]) {
        if (bar && shown(bar) && (box(bar).top < -0.5 || box(bar).bottom > window.innerHeight + 0.5)) {
            faults.push(`${bar.id || "a tab bar"} stands at ${Math.round(box(bar).top)}..${Math.round(box(bar).bottom)}, ` +
                        `outside the window's 0..${window.innerHeight}`);
        }
    }

    // The controls in view: those of the shown tabs and of the footer.
    const scope = [...document.querySelectorAll(".tab-content.show"), footer].filter(Boolean);
    const controls = scope.flatMap((part) => [...part.querySelectorAll(
        "input:not([type=hidden]), select, button, textarea, label")]).filter(shown);
    for (const control of controls) {
        // A label that runs over two lines is looked at on its first one.
        const own = [...control.getClientRects()].find((rect) => rect.width > 0 && rect.height > 0);
        if (!own) {
            continue;
        }
        // Cut: an ancestor that clips shows less than the whole control; one that scrolls vertically may hide
        // it above or below, but never cuts it at its sides.
        let visible = { left: own.left, top: own.top, right: own.right, bottom: own.bottom };
        for (let up = control.parentElement; up && up !== document.body; up = up.parentElement) {
            const style = getComputedStyle(up);
            const clip = box(up);
            const innerLeft = clip.left + up.clientLeft;
            const innerRight = innerLeft + up.clientWidth;
            if (style.overflowX !== "visible" && (own.left < innerLeft - 1 || own.right > innerRight + 1)) {
                faults.push(`${name(control)} is cut at the side by ${up.id || up.className}: ` +
                            `${Math.round(own.left)}..${Math.round(own.right)} in ${Math.round(innerLeft)}..${Math.round(innerRight)}`);
                break;
            }
            if (style.overflowY !== "visible") {
                const innerTop = clip.top + up.clientTop;
                const innerBottom = innerTop + up.clientHeight;
                const scrolls = style.overflowY === "auto" || style.overflowY === "scroll";
                if (!scrolls && (own.top < innerTop - 1 || own.bottom > innerBottom + 1) &&
                    own.bottom > innerTop && own.top < innerBottom) {
                    faults.push(`${name(control)} is cut by ${up.id || up.className}: ` +
                                `${Math.round(own.top)}..${Math.round(own.bottom)} in ${Math.round(innerTop)}..${Math.round(innerBottom)}`);
                    break;
                }
                visible = { ...visible, top: Math.max(visible.top, innerTop), bottom: Math.min(visible.bottom, innerBottom) };
            }
        }
        // Covered: what lies on top at the middle of the part in view is the control or a part of it.
        if (visible.bottom - visible.top < 2 || visible.top >= window.innerHeight) {
            continue;
        }
        const x = (own.left + own.right) / 2;
        const y = (visible.top + Math.min(visible.bottom, window.innerHeight)) / 2;
        const top = document.elementFromPoint(x, y);
        const labelled = control.localName === "label" && top && control.control === top;
        if (top && top !== control && !control.contains(top) && !labelled) {
            faults.push(`${name(control)} lies under ${name(top)} at (${Math.round(x)}, ${Math.round(y)})`);
        }
    }

    // A select shows its choice whole: its text, padding and the drop-down arrow (about 20 px in Chromium)
    // fit in its box.
    const kSelectArrow = 20;
    const measure = document.createElement("canvas").getContext("2d");
    for (const select of scope.flatMap((part) => [...part.querySelectorAll("select")]).filter(shown)) {
        const option = select.options[select.selectedIndex];
        if (!option) {
            continue;
        }
        const style = getComputedStyle(select);
        measure.font = style.font;
        const room = select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - kSelectArrow;
        if (measure.measureText(option.text).width > room + 0.5) {
            faults.push(`${name(select)} cuts its choice "${option.text}": ${Math.round(select.clientWidth)} px wide`);
        }
    }

    // A text shows whole: a field its value, a label its words; a header cell breaks no word.
    for (const field of scope.flatMap((part) => [...part.querySelectorAll("input[type=text], input:not([type])")])
        .filter(shown)) {
        if (field.scrollWidth > field.clientWidth + 1) {
            faults.push(`${name(field)} cuts its text: ${field.scrollWidth} > ${field.clientWidth}`);
        }
    }
    for (const label of scope.flatMap((part) => [...part.querySelectorAll("label")]).filter(shown)) {
        if (label.clientWidth > 0 && label.scrollWidth > label.clientWidth + 1) {
            faults.push(`${name(label)} cuts its text: ${label.scrollWidth} > ${label.clientWidth}`);
        }
    }
    for (const cell of scope.flatMap((part) => [...part.querySelectorAll("th")]).filter(shown)) {
        const style = getComputedStyle(cell);
        measure.font = style.font;
        const room = cell.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        const word = cell.textContent.split(/\s+/).find((w) => measure.measureText(w).width > room + 0.5);
        if (word) {
            faults.push(`${name(cell)} breaks "${word}" in ${Math.round(room)} px`);
        }
    }
    // The axis labels, legends and readouts of a plot show whole: a text that the picture's edge or its
    // group's clip shows in part is cut; one wholly outside is of the pan margin, out of view until a drag.
    const clipOf = (text, frame) => {
        const clipped = text.closest("[clip-path]");
        const id = clipped && /url\(#([^)]+)\)/.exec(clipped.getAttribute("clip-path"))?.[1];
        const rect = id && document.getElementById(id)?.querySelector("rect");
        if (!rect) {
            return frame;
        }
        const at = (name) => parseFloat(rect.getAttribute(name));
        return { left: frame.left + at("x"), top: frame.top + at("y"),
                 right: frame.left + at("x") + at("width"), bottom: frame.top + at("y") + at("height") };
    };
    for (const svg of scope.flatMap((part) => [...part.querySelectorAll("svg.qo-plot")]).filter(shown)) {
        const frame = box(svg);
        for (const text of svg.querySelectorAll("text")) {
            const own = box(text);
            if (own.width === 0 || !shown(text)) {
                continue;
            }
            const clip = clipOf(text, frame);
            const seen = { left: Math.max(frame.left, clip.left), right: Math.min(frame.right, clip.right),
                           top: Math.max(frame.top, clip.top), bottom: Math.min(frame.bottom, clip.bottom) };
            const inside = own.right > seen.left && own.left < seen.right && own.bottom > seen.top &&
                           own.top < seen.bottom;
            if (inside && (own.left < seen.left - 1 || own.right > seen.right + 1 || own.top < seen.top - 1 ||
                           own.bottom > seen.bottom + 1)) {
                faults.push(`the text "${text.textContent.trim().slice(0, 24)}" of ${svg.id} at ` +
                            `${Math.round(own.left)}..${Math.round(own.right)} x ${Math.round(own.top)}..${Math.round(own.bottom)} ` +
                            `shows in part in ${Math.round(seen.left)}..${Math.round(seen.right)} x ` +
                            `${Math.round(seen.top)}..${Math.round(seen.bottom)}`);
            }
        }
    }

    // The shortcuts panel, open or folded into its badge, leaves the plot area (its curves, peaks and cursor
    // readouts) in view and stays within its plot.
    for (const svg of scope.flatMap((part) => [...part.querySelectorAll("svg.qo-plot")]).filter(shown)) {
        const area = svg.querySelector("rect.svg-border");
        if (!area) {
            continue;
        }
        const inner = box(area);
        const frame = box(svg);
        for (const panel of svg.querySelectorAll("g.plothotkeys rect.bg, g.plothotkeys rect.badge")) {
            const own = box(panel);
            if (own.width === 0 || !shown(panel)) {
                continue;
            }
            const where = `${Math.round(own.left)}..${Math.round(own.right)} x ${Math.round(own.top)}..${Math.round(own.bottom)}`;
            if (own.left < inner.right - 1 && inner.left < own.right - 1 && own.top < inner.bottom - 1 &&
                inner.top < own.bottom - 1) {
                faults.push(`the shortcuts ${panel.getAttribute("class")} of ${svg.id} at ${where} covers its plot area`);
            }
            if (own.left < frame.left - 1 || own.right > frame.right + 1 || own.top < frame.top - 1 ||
                own.bottom > frame.bottom + 1) {
                faults.push(`the shortcuts ${panel.getAttribute("class")} of ${svg.id} at ${where} leaves its plot`);
            }
        }
    }

    // A legend, label or choice names a signal as the user knows it, never by a module's internal path, and
    // shows its unit as a physicist writes it.
    for (const part of scope) {
        const walker = document.createTreeWalker(part, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            if (node.data.includes("/module/") && node.parentElement && shown(node.parentElement)) {
                faults.push(`${name(node.parentElement)} shows a module path: "${node.data.trim().slice(0, 60)}"`);
            }
            // The page writes the ohm as its sign; only files keep the ASCII name.
            if (/\bOhm\b/.test(node.data) && node.parentElement && shown(node.parentElement)) {
                faults.push(`${name(node.parentElement)} shows "Ohm" for the ohm sign: "${node.data.trim().slice(0, 60)}"`);
            }
        }
        for (const field of part.querySelectorAll("input, option")) {
            const text = field.localName === "option" ? field.text : field.value;
            if (field.localName !== "option" && !shown(field)) {
                continue;
            }
            if (text.includes("/module/")) {
                faults.push(`${name(field)} shows a module path: "${text.slice(0, 60)}"`);
            }
            if (/\bOhm\b/.test(text)) {
                faults.push(`${name(field)} shows "Ohm" for the ohm sign: "${text.slice(0, 60)}"`);
            }
        }
    }

    // Each plot math header over its column: the cells of every body row begin where their headers do.
    for (const table of document.querySelectorAll(".qo-plotmath-table")) {
        if (!shown(table)) {
            continue;
        }
        const headers = [...table.querySelectorAll(":scope > thead > tr > th")].map(box);
        for (const row of table.querySelectorAll("tbody tr")) {
            const cells = [...row.children].map(box);
            if (row.parentElement.parentElement !== table) {
                faults.push(`the math row ${row.id} stands in a body inside a body`);
            }
            cells.slice(0, headers.length).forEach((cell, i) => {
                if (Math.abs(cell.left - headers[i].left) > 1 || Math.abs(cell.right - headers[i].right) > 1) {
                    faults.push(`column ${i} of math row ${row.id} at ${Math.round(cell.left)}..${Math.round(cell.right)}, ` +
                                `its header at ${Math.round(headers[i].left)}..${Math.round(headers[i].right)}`);
                }
            });
        }
    }
    return faults;
}

// The kinds of shown numbers that rightly carry no unit, each told by the element that shows it, by the
// words of its label (its own label, its row's header and its column's header), by the words just before
// it in its text or by its whole text.
const unitlessKinds = [
    { kind: "count", label: /\b(points|loops|count|averages?|averaging|samples|repetitions|segments|lost|events|rows|columns|packets|chunks\b.*|channels)\b|^#$|\(Sa\)$/i,
      element: "[id$=count], [id$=points], [id$=loops]",
      reason: "points, loops, samples and triggers are counted, not measured" },
    { kind: "index", label: /^(input|output|(current |voltage |output )?demod(ulator)?|osc(illator)?|channel|ch|signal|index|unit|port|pid|pll|modulator|boxcar|aux output|signal (input|output)|impedance channel|loop from \/ to|add channel|operand \d+)$/i,
      reason: "an index typed or chosen as a number names one of the instrument's inputs, demodulators or channels" },
    { kind: "ratio", label: /^(?!.*\([^)]+\)$).*\b(harmonic|order|q|scale|factor|ratio|weight|overlap|damping|gain)\b/i,
      reason: "a harmonic, a filter order, a Q, a gain, a damping, a scale, a weight or an overlap is a pure number " +
              "(one whose label names a unit, a current gain in V/A, is not)" },
    { kind: "fraction of range", label: /\(of range\)$/i,
      reason: "a level given as a fraction of its input's range, which its label names" },
    { kind: "code", label: /^(status|upload|crc)$/i, element: ".qo-awg-editor",
      reason: "a compiler's status code, a checksum or a line number of a program" },
    { kind: "unit column", unitColumn: true,
      reason: "a plot math value whose row names its unit in the Unit column, as the exported table does" },
    { kind: "digital word", label: /\b(dio|byte|bits|word|mask)\b/i, element: ".qo-usage",
      reason: "the bits of a digital port, or the lock bits of the units that hold a resource, read as one binary number" },
    { kind: "mode", label: /^(filter mode|application)$/i,
      reason: "a mode the instrument numbers; it has no unit" },
    { kind: "divider", label: /^time base$/i,
      reason: "a scope's time base is a power of two of the clock's period" },
    { kind: "progress", label: /^progress \(%\)$/i,
      reason: "a run's progress, whose label names the percent" },
    { kind: "flag", label: /^triggered$/i,
      reason: "a module's yes or no, 0 or 1" },
    { kind: "unit's own number", before: /\b(osc\w*|demod\w*|input|output|in|aux|ch|channel|pid|pll|pwa|mod\w*|sideband|boxcar|box|unit|scope|trigger|dio|wave|cursor|marker|group|window|harmonic|signal|impedance|parameter|operand)\s*#?$/i,
      element: ".sidetabs > ul",
      reason: "names which unit, signal or page it is (Osc 1, Demod 2, Impedance 1 Parameter 2, the page tabs 1 2 3)" },
    { kind: "light", element: ".qo-light",
      reason: "a status light's state (0 off, 1 on, 2 held since the last reset) in its colour" },
    { kind: "axis tick", element: "[id$=labelx], [id$=labely], [id*=outline]",
      reason: "its axis title carries the unit and the prefix" },
    { kind: "message", label: /^message$/i,
      reason: "a sentence a module writes, whose numbers it words itself" },
    { kind: "command", text: /\w+\(['"]|^replay session \d+$/i,
      reason: "a line of the API command log is code, whose numbers are arguments" },
    { kind: "named choice", text: /^\d+[ -]terminal$/i,
      reason: "the name of a way to connect, as 4 Terminal" },
    { kind: "time of day or date", text: /\d{1,4}[-:]\d{2}[-:]\d{2}/,
      reason: "a clock time or a date in a file or history name" },
];

// The units the page writes after a number and its SI prefix (the unit rules' symbols, a level in dB, a
// percentage, a rate in samples per second, a size in bytes, a plot's width in pixels, the minutes until the
// next calibration with their prime).
const unitPattern = "(?:[YZEPTGMkmµμunpfazy]|e-?\\d+)?(?:Hz|V|A|s|\u03a9|\u2126|°|deg|rad|W|F|H|S|K|m|g|B|px|dBm|dBV|dB|%|Sa/s|Sa|Vrms|Vpk|Vpp|℃|min|')" +
    "(?:[²³]|\\^\\d|/√Hz|/Hz|/s|/V|/A|/°|/rad|\\s?(?:peak|rms|pk|pp))*";

// The shown numbers without a unit of no unitless kind: a field's text, a select's choice, a readout, a
// label, a plot math cell, a numerical tile or a plot's text. A tick of an axis is left out, its axis title
// carries the unit; so are tooltips.
function bareNumbers({ kinds, unit }) {
    const found = [];
    const shown = (element) => element.getClientRects().length > 0 && getComputedStyle(element).visibility !== "hidden";
    const words = (element) => (element?.textContent || "").replace(/\s+/g, " ").trim();
    const pattern = (source) => source && new RegExp(source, "i");
    const tests = kinds.map((k) => ({ ...k, label: pattern(k.label), before: pattern(k.before), text: pattern(k.text) }));
    const withUnit = new RegExp(`^[\\s\\u2009\\u202f\\u00a0]*${unit}(?![A-Za-z])`);
    const number = /(?<![\w.\/#$-])[-+−]?(?:\d+(?:\.\d*)?|\.\d+)(?:e[-+]?\d+)?(?![\w./])/gi;

    // The words that name what a shown element holds.
    const labelOf = (element) => {
        const parts = [];
        const control = element.closest("input, select, textarea") || element;
        if (control.id) {
            document.querySelectorAll(`label[for="${CSS.escape(control.id)}"]`).forEach((label) => parts.push(words(label)));
        }
        parts.push(control.getAttribute("aria-label") || "");
        const cell = element.closest("td, th");
        const row = cell?.parentElement;
        if (cell && row) {
            const header = row.querySelector(":scope > th");
            if (header && header !== cell) {
                parts.push(words(header));
            } else if (row.cells[0] && row.cells[0] !== cell) {
                parts.push(words(row.cells[0]));
            }
            const table = row.closest("table");
            // The column's header: the table's head, or a first row of header cells alone.
            const first = table?.rows[0];
            const head = table?.tHead?.rows[table.tHead.rows.length - 1] ||
                         (first && [...first.cells].every((c) => c.localName === "th") ? first : undefined);
            if (head && head !== row && head.cells[cell.cellIndex]) {
                parts.push(words(head.cells[cell.cellIndex]));
            }
            // A row of plot math says what its value is in its Description column.
            const described = head ? [...head.cells].findIndex((c) => words(c) === "Description") : -1;
            if (described >= 0 && row.cells[described] && row.cells[described] !== cell) {
                parts.push(words(row.cells[described]));
            }
            // A header cell is named by its row's first cell ("DIO byte" before 1 2 3 4).
            if (cell.localName === "th" && row.cells[0] !== cell) {
                parts.push(words(row.cells[0]));
            }
        } else {
            const previous = control.previousElementSibling;
            if (previous && /^(label|span|b|strong)$/.test(previous.localName)) {
                parts.push(words(previous));
            }
        }
        return parts.filter(Boolean);
    };
    // The text of the Unit column in the row of a table cell.
    const unitInColumn = (element) => {
        const cell = element.closest("td");
        const table = cell?.closest("table");
        const unitIndex = [...(table?.tHead?.rows[0]?.cells || [])].findIndex((c) => words(c) === "Unit");
        return unitIndex >= 0 && words(cell.parentElement.cells[unitIndex]) !== "";
    };
    const idOf = (element) => element.closest("[id]")?.id || element.localName;
    const tabOf = (element) => {
        const frame = element.closest(".tab-content");
        const button = frame && document.getElementById(frame.id.replace(/f$/, ""));
        return button ? words(button) : "footer";
    };
    const check = (element, text) => {
        for (const match of text.matchAll(number)) {
            const rest = text.slice(match.index + match[0].length);
            const before = text.slice(0, match.index);
            if (withUnit.test(rest)) {
                continue;
            }
            const label = labelOf(element);
            const kind = tests.find((k) => label.some((part) => k.label?.test(part)) || k.before?.test(before.trimEnd()) || k.text?.test(text) ||
                                           (k.element && element.closest(k.element)) || (k.unitColumn && unitInColumn(element)));
            if (!kind) {
                found.push({ tab: tabOf(element), id: idOf(element), text: text.trim().slice(0, 60), label });
            }
        }
    };

    const footer = document.getElementById("footer");
    const scope = [...document.querySelectorAll(".tab-content.show"), footer].filter(Boolean);
    for (const part of scope) {
        const walker = document.createTreeWalker(part, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            const parent = node.parentElement;
            if (!parent || !/\d/.test(node.data) || !shown(parent) || parent.closest("option, script, style, title")) {
                continue;
            }
            check(parent, node.data);
        }
        for (const field of part.querySelectorAll("input[type=text], input:not([type]), textarea")) {
            if (shown(field) && /\d/.test(field.value)) {
                check(field, field.value);
            }
        }
        for (const select of part.querySelectorAll("select")) {
            const option = select.options[select.selectedIndex];
            if (shown(select) && option && /\d/.test(option.text)) {
                check(select, option.text);
            }
        }
    }
    return found.map(({ tab, id, text, label }) => `${tab} ${id} "${text}"${label.length ? ` (${label.join(" | ").slice(0, 40)})` : ""} has no unit`);
}

// What the unit check is given in the page: the kinds' patterns as texts.
const unitCheck = {
    kinds: unitlessKinds.map(({ kind, label, before, text, element, unitColumn }) =>
        ({ kind, label: label?.source, before: before?.source, text: text?.source, element, unitColumn })),
    unit: unitPattern,
};

// The layout faults and the bare numbers once the server has laid the page out for the window and sent
// its values (or what is left after a while).
async function settledFaults(page) {
    const check = `(${layoutFaults.toString()})().length === 0 && (${bareNumbers.toString()})(${JSON.stringify(unitCheck)}).length === 0`;
    await page.waitForFunction(check, undefined, { timeout: scaled(4000), polling: 200 }).catch(() => {});
    return { layout: await page.evaluate(layoutFaults), bare: await page.evaluate(bareNumbers, unitCheck) };
}

// The shown tab's content has arrived: its page holds more than an empty frame.
async function contentShown(page, label) {
    await page.waitForFunction((text) => {
        const button = [...document.querySelectorAll("li.tabselect.selected")].find((li) => li.textContent.trim() === text);
        const frame = button && document.getElementById(button.id + "f");
        return frame && frame.querySelector("input, select, svg, table, [data-qoclass]");
    }, label);
}

// Adds every plot math row the shown tab's panel offers and waits until they arrived.
async function addMathRows(page) {
    const button = page.locator(".tab-content.show button[id$='pmathaddall']:visible").first();
    if (await button.count() === 0) {
        return;
    }
    const buttonId = await button.getAttribute("id");
    // The rows are made for the plot's selected signal, which the plot chooses once its first signal arrived:
    // in its signal list where the tab has one (two rows show a tab each), with the first spectrum on the
    // zoom FFT's, which has none. Until then Add all adds nothing, and a user clicks it again.
    const signalIn = (id) => {
        const tab = document.getElementById(id)?.closest(".tab-content");
        return !tab?.querySelector("[data-qoclass='grouptree']") ||
               tab.querySelector("[data-qoclass='grouptree'] li");
    };
    await page.waitForFunction(signalIn, buttonId, { timeout: scaled(30000) });
    const rowShown = () => page.waitForFunction(() => [...document.querySelectorAll(".tab-content.show .qo-plotmath-table tbody tr")]
        .some((row) => row.getClientRects().length > 0), undefined, { timeout: scaled(3000) }).then(() => true, () => false);
    let shown = false;
    for (const end = Date.now() + scaled(30000); !shown && Date.now() < end;) {
        await button.click();
        shown = await rowShown();
    }
    if (!shown) {
        // Rows that came but do not show name the element that hides them.
        const state = await page.evaluate(() => [...document.querySelectorAll(".tab-content.show .qo-plotmath-table tbody")]
            .map((body) => {
                let hider = body.firstElementChild;
                while (hider && getComputedStyle(hider).display !== "none") {
                    hider = hider.parentElement;
                }
                const hidden = hider ? `, hidden by ${hider.tagName.toLowerCase()}#${hider.id}.${hider.className}` : "";
                return `${body.id}: ${body.children.length}${body.children.length ? hidden : ""}`;
            }));
        throw new Error(`no math row after Add all of ${buttonId}: ${JSON.stringify(state)}`);
    }
}

// The id of the row that holds the tab labelled so.
function rowOf(page, label) {
    return page.evaluate((text) => [...document.querySelectorAll("li.tabselect")]
        .find((li) => li.textContent.trim() === text)?.getAttribute("data-eventhandler"), label);
}

async function checkTab(page, family, screen, label, artifactDir, faults) {
    await showTab(page, label);
    await contentShown(page, label);
    await addMathRows(page);
    const found = await settledFaults(page);
    await page.screenshot({ path: path.join(artifactDir, `pagefit-${family.name}-${screen.name}-${label.replace(/\W+/g, "_")}.png`) });
    faults.layout.push(...found.layout.map((fault) => `${family.name} ${screen.name} ${label}: ${fault}`));
    // A bare number is told once, with the sizes it shows at.
    for (const bare of found.bare) {
        const key = `${family.name} ${bare}`;
        faults.bare.set(key, new Set([...(faults.bare.get(key) || []), screen.name]));
    }
}

// Every tab of the family's factory layout in a window of the screen's size, each in a session of its own
// (a zoomed window is a browser context of its own).
async function checkScreen(environment, servers, family, screen, artifactDir, faults) {
    const { name, ...options } = screen;
    const page = await environment.newPage(options);
    try {
        await startSession(page, servers.url("/"), family.serial);
        // The layout's last tab has arrived once the row's tab bar holds the Trigger.
        await page.locator("li.tabselect label", { hasText: /^\s*Trigger\s*$/ }).waitFor({ timeout: scaled(layoutLimitMs) });
        const rowTabs = (await page.locator("li.tabselect label").allTextContents()).map((text) => text.trim());
        const offered = await page.locator("#sidebar .sidebar-tab").evaluateAll((items) =>
            items.map((item) => ({ template: item.getAttribute("data-qopath"), label: item.textContent.trim() })));
        const extra = offered.filter((tab) => !rowTabs.includes(tab.label));
        assert.ok(extra.length > 0, `the side bar offers tabs beyond the rows': ${JSON.stringify(offered)}`);
        for (const label of rowTabs) {
            await checkTab(page, family, screen, label, artifactDir, faults);
        }
        // A tab of the side bar is added in front of the first row's tabs, checked and closed again.
        for (const tab of extra) {
            const row = await rowOf(page, rowTabs[0]);
            await page.evaluate(([r, t]) => window.qo.send(`?action=command&id=${r}&format=tabadd&data=${t},0`),
                                [row, tab.template]);
            await page.locator("li.tabselect.selected label", { hasText: tab.label }).first().waitFor();
            await checkTab(page, family, screen, tab.label, artifactDir, faults);
            const id = await page.locator("li.tabselect.selected", { hasText: tab.label }).first().getAttribute("id");
            await page.evaluate(([r, t]) => window.qo.send(`?action=command&id=${r}&format=tabclose&data=${t}`),
                                [row, id]);
            await page.waitForFunction((t) => !document.getElementById(t), id);
        }
    } finally {
        await page.close();
    }
}

async function checkFamily(environment, family, artifactDir) {
    const servers = await new ServerPair().start({ simulatorArgs: ["--device", `${family.instrumentType}@${family.serial}`] });
    const faults = { layout: [], bare: new Map() };
    try {
        for (const screen of screens) {
            await checkScreen(environment, servers, family, screen, artifactDir, faults);
        }
        // Every tab was opened, shown and closed, and no control changed: the pages wrote no instrument node.
        const writes = [...apiLogs(servers).values()].flat().filter((line) => instrumentWrite.test(line));
        faults.layout.push(...writes.map((line) => `${family.name}: opening the tabs wrote ${line}`));
        const all = [...faults.layout, ...[...faults.bare].map(([bare, sizes]) => `${bare} at ${[...sizes].join(", ")}`)];
        assert.deepEqual(all, [], `${all.length} faults:\n${all.join("\n")}`);
    } finally {
        await servers.stop();
    }
}

// A tab of known values: the check names each bare one and passes those of a unitless kind.
const unitFixture = `
    <ul><li id="t1">Outputs</li></ul>
    <div class="tab-content show" id="t1f"><table>
      <tr><th>Amplitude</th><td><input id="amp" value="0.5"></td></tr>
      <tr><th>Frequency</th><td><input id="freq" value="100\u2009kHz"></td></tr>
      <tr><th>Level</th><td><span id="level">-3\u2009dBm</span></td></tr>
      <tr><th>Points</th><td><input id="points" value="100"></td></tr>
      <tr><th>Harmonic</th><td><input id="harmonic" value="2"></td></tr>
      <tr><th>Oscillator</th><td><select id="osc"><option>Osc 1</option></select></td></tr>
      <tr><th>Rate</th><td><span id="rate" title="42">1.842e+06</span><span class="qo-light">1</span></td></tr>
    </table></div>`;

export const tests = [{
    name: "the unit check names each bare value by its tab, id and text and passes counts, ratios and unit numbers",
    async run({ page }) {
        await page.setContent(unitFixture);
        assert.deepEqual((await page.evaluate(bareNumbers, unitCheck)).sort(), [
            'Outputs amp "0.5" (Amplitude) has no unit',
            'Outputs rate "1.842e+06" (Rate) has no unit',
        ]);
    },
}, ...families.map((family) => ({
    name: `every tab of the ${family.name} factory layout fits ${screens.map((screen) => screen.name).join(", ")}`,
    timeoutMs: 900000,
    async run({ environment, artifactDir }) {
        await checkFamily(environment, family, artifactDir);
    },
}))];
