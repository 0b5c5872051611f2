// The plot math panel under the Plotter as a user works with it: rows "Avg" and "Max" of demodulator 1's
// R between the cursors follow a step of the drive amplitude, agree with numpy on the plot's own export
// between the cursors, a row is removed, and the table's download reads back with Python's csv module.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { scaled } from "../harness.mjs";
import { device, openDevicePage } from "./devicepage.test.mjs";

const send = (page, fields) => page.evaluate((f) => window.qo.send(f), fields);
const setPath = (page, nodePath, format, value) =>
    send(page, { action: "set", path: nodePath, id: "mainframe", format, data: value });

const drive = `/${device}/sigouts/0/amplitudes/0`;
// Inside the last second of the 2 s buffer, off the sample grid of 5 ms.
const cursors = [-0.8317, -0.2713];

// The rows' value cells in base units: the unit cell carries the SI prefix of the value cell.
function readRows(panelId) {
    const prefixes = { "": 1, m: 1e-3, "\u00b5": 1e-6, "\u03bc": 1e-6, n: 1e-9, k: 1e3 };
    return [...document.querySelectorAll(`[id="${panelId}body"] > tr`)].map((row) => {
        const unit = (document.getElementById(`${row.id}unit`)?.textContent || "").trim();
        const prefix = unit.endsWith("V") ? unit.slice(0, -1) : null;
        const text = (document.getElementById(`${row.id}val`)?.textContent || "").trim();
        const number = Number(text);
        return {
            id: row.id,
            operation: row.querySelector("select")?.selectedOptions[0]?.textContent || "",
            text, unit,
            value: text !== "" && prefix !== null && prefix in prefixes ? number * prefixes[prefix] : NaN,
        };
    });
}

const rowsOf = (page, panelId) => page.evaluate(readRows, panelId);

async function waitForRows(page, panelId, test, timeout = 10000) {
    const handle = await page.waitForFunction(([id, source, reader]) => {
        const rows = new Function(`return (${reader})`)()(id);
        return new Function("rows", `return (${source})(rows);`)(rows) ? rows : null;
    }, [panelId, test.toString(), readRows.toString()], { timeout: scaled(timeout), polling: 20 });
    return handle.jsonValue();
}

async function downloadText(page, trigger) {
    const [download] = await Promise.all([page.waitForEvent("download"), trigger()]);
    return readFileSync(await download.path(), "utf8");
}

const python = (script, ...args) => execFileSync("/usr/bin/python3", ["-c", script, ...args], { encoding: "utf8" });

// Mean and max of the exported points between the cursors; each line "x<delimiter> y".
const numpyBetween = `
import sys, re, numpy as np
rows = [re.split(r"[;,\\t] ?", line.strip()) for line in open(sys.argv[1]) if line.strip() and not line.startswith("%")]
x = np.array([float(r[0]) for r in rows]); y = np.array([float(r[1]) for r in rows])
inside = (x >= float(sys.argv[2])) & (x <= float(sys.argv[3]))
print(repr(float(np.mean(y[inside]))), repr(float(np.max(y[inside]))), int(inside.sum()))
`;

const csvRows = `
import csv, json, sys
lines = [line for line in open(sys.argv[1], newline="") if not line.startswith("%")]
print(json.dumps(list(csv.reader(lines, delimiter=sys.argv[2]))))
`;

export const tests = [
    {
        name: "the Plotter's math rows follow the drive, agree with numpy on the export and download as CSV",
        timeoutMs: 120000,
        async run({ environment, page, artifactDir }) {
            await openDevicePage(page, environment);
            // The shared simulator as the other tests leave it: stream demodulator 1 on the resonance.
            await setPath(page, `/${device}/demods/0/enable`, "int", "1");
            await setPath(page, `/${device}/oscs/0/freq`, "double", "100000");
            await setPath(page, `/${device}/demods/0/rate`, "double", "200");
            await setPath(page, `/${device}/demods/0/timeconstant`, "double", "0.0005");
            await setPath(page, drive, "double", "0.5");
            await setPath(page, "/local/buffersize", "int", "2");
            await page.locator("li.tabselect label", { hasText: "Plotter" }).click();
            const figureId = await page.locator("div.qo-figure[id$='plot']").first().getAttribute("id");
            const plotId = `${figureId}p0`;
            const panelId = `${figureId}plotmath`;
            await page.waitForFunction((id) => document.querySelector(`[id="${id}"] path.wave`), plotId,
                                       { timeout: scaled(20000) });
            await setPath(page, `/local/${plotId}/cursor/vert/0`, "double", String(cursors[0]));
            await setPath(page, `/local/${plotId}/cursor/vert/1`, "double", String(cursors[1]));

            // Cursor Area, then "Avg" and "Max", each added with the button; SI prefixes for all the digits.
            await page.locator(`[id="${figureId}pmathsignalsel"]`).selectOption("1");
            const operation = page.locator(`[id="${figureId}pmathopsel"]`);
            await page.waitForFunction((id) => document.getElementById(id)?.options.length === 5,
                                       `${figureId}pmathopsel`);
            for (const label of ["Avg", "Max"]) {
                await operation.selectOption({ label });
                await page.locator(`[id="${figureId}pmathadd"]`).click();
                await page.waitForTimeout(200);
            }
            await page.locator(`[id="${figureId}pmathsiunits"]`).check();
            const before = await waitForRows(page, panelId,
                (rows) => rows.length === 2 && rows.every((r) => Number.isFinite(r.value) && r.value > 0));
            assert.deepEqual(before.map((r) => r.operation), ["Avg", "Max"]);
            await page.screenshot({ path: path.join(artifactDir, "plotmath-rows.png") });

            // The drive doubles: both rows follow it.
            await setPath(page, drive, "double", "1.0");
            const after = await waitForRows(page, panelId, new Function("rows",
                `return rows.length === 2 && rows[0].value > ${before[0].value} * 1.3 && ` +
                `rows[1].value > ${before[1].value} * 1.5;`));
            assert.ok(after[1].value > before[1].value, `${after[1].text} after ${before[1].text}`);

            // Stopped, the rows and the plot's export show the same samples.
            await page.locator(`[id="${figureId}run"]`).selectOption("0");
            let shown = await rowsOf(page, panelId);
            for (let settled = 0; settled < 3;) {
                await page.waitForTimeout(300);
                const again = await rowsOf(page, panelId);
                settled = again.every((r, i) => r.text === shown[i].text) ? settled + 1 : 0;
                shown = again;
            }
            const exported = path.join(artifactDir, "plotmath-export.txt");
            const exportText = await downloadText(page, () => page.evaluate((id) => window.qo.download(id, "savedata"), plotId));
            writeFileSync(exported, exportText);
            const [mean, max, points] = python(numpyBetween, exported, String(cursors[0]), String(cursors[1]))
                .trim().split(" ").map(Number);
            assert.ok(points > 50, `${points} samples between the cursors`);
            // The rows show six significant digits: numpy's figure rounded to them.
            const sixDigits = (value) => 0.5 * 10 ** (Math.floor(Math.log10(Math.abs(value))) - 5) * (1 + 1e-9);
            assert.ok(Math.abs(shown[0].value - mean) <= sixDigits(mean), `Avg ${shown[0].text}${shown[0].unit}, numpy ${mean}`);
            assert.ok(Math.abs(shown[1].value - max) <= sixDigits(max), `Max ${shown[1].text}${shown[1].unit}, numpy ${max}`);

            // The "Avg" row goes: select it, then Remove.
            await page.locator(`[id="${shown[0].id}sig"]`).click();
            await page.locator(`[id="${panelId}"] .qo-plotmath-remove`).click();
            await waitForRows(page, panelId, (rows) => rows.length === 1);

            // Blanks separate the columns: the texts with blanks come quoted and read back whole.
            await setPath(page, "/local/csvdelimiter", "string", " ");
            await page.waitForTimeout(300);
            const table = path.join(artifactDir, "plotmath-table.csv");
            const tableText = await downloadText(page, () => page.locator(`[id="${panelId}"] button[data-qodownload]`).click());
            writeFileSync(table, tableText);
            const parsed = JSON.parse(python(csvRows, table, " "));
            assert.deepEqual(parsed[0], ["Source", "Operation", "Value", "Unit", "#", "Description", "Node"]);
            assert.equal(parsed.length, 2, tableText);
            const [source, op, value, unit, count, description, node] = parsed[1];
            assert.equal(source, "Cursor Area");
            assert.equal(op, "Max");
            assert.ok(Math.abs(Number(value) - max) <= 1e-9 + 1e-9 * Math.abs(max), `${value} and ${max}`);
            assert.equal(unit, "V");
            assert.equal(Number(count), points);
            assert.equal(description, "Cursor Area Maximum");
            assert.ok(node.length > 0, tableText);
            assert.ok(tableText.includes('"Cursor Area Maximum"'), tableText);

            // The simulator is shared: the drive as the other tests expect it.
            await page.locator(`[id="${figureId}run"]`).selectOption("1");
            await setPath(page, drive, "double", "0.5");
            await page.waitForTimeout(200);
        },
    },
];
