// Every fragment type the client applies, with the test standing in for the server's WebSocket: the
// page's elements do not send all of them yet.
import assert from "node:assert/strict";

const head = '<?xml version="1.0" encoding="utf-8" standalone="no"?><!DOCTYPE html PUBLIC ' +
    '"-//W3C//DTD XHTML 1.1 plus MathML 2.0 plus SVG 1.1//EN" ' +
    '"http://www.w3.org/2002/04/xhtml-math-svg/xhtml-math-svg.dtd">\n<qo>\n';
const tail = "</qo>\n";
const xhtml = (id, type, content) =>
    `<data childid="${id}" type="${type}">\n<html xmlns="http://www.w3.org/1999/xhtml">\n${content}</html>\n</data>\n`;
const plain = (id, type, content) => `<data childid="${id}" type="${type}">${content}</data>\n`;
// The server's first frame on every new link, before it answers anything.
const greeting = "<qo></qo>";

// A 1 x 1 green image.
const png = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC",
                        "base64");

const firstAnswer = head +
    xhtml("mainframe", "replace",
          '<div id="mainframe" class="mainframe"><ul id="list"><li id="e1">one</li><li id="e2" hidden="hidden">two</li></ul>' +
          '<img id="plot" alt="plot"/><input id="freq" type="number" data-qopath="/dev1001/oscs/0/freq"/>' +
          '<table><thead><tr><th>Source</th></tr></thead><tbody id="rows"><tr id="r1"><td>one</td></tr></tbody></table></div>\n') +
    xhtml("list", "append", '<li id="e3">three</li>\n') +
    // New table rows come in a body with the target's id, as the whole body is sent.
    xhtml("rows", "append", '<tbody id="rows"><tr id="r2"><td>two</td></tr>\n</tbody>') +
    plain("e1", "remove", "") +
    plain("plot", "attribute", '<a title="Scope" class="qo-plot"/>') +
    // As the server sends a row's height and a control's hidden state: one attribute as an object text.
    plain("list", "attribute", '{"style": "height:42px;"}') +
    plain("e2", "attribute", '{"hidden": ""}') +
    plain("freq", "double", "42.5") +
    plain("plot", "binary", "") +
    plain("qoDataServer", "string", "not reached") +
    plain("qoStatus", "replace", "Connected &amp; ready") +
    tail;

export const tests = [
    {
        name: "replace, append, remove, attribute, value and binary fragments",
        async run({ environment, page }) {
            const polls = [];
            await page.routeWebSocket(/\/ws$/, (socket) => {
                socket.send(greeting);
                socket.onMessage((message) => {
                    polls.push(String(message));
                    if (polls.length === 1) {
                        socket.send(firstAnswer);
                        socket.send(png);
                    } else {
                        socket.send(head + tail);
                    }
                });
            });
            await page.goto(environment.url("/"));
            await page.waitForFunction(() => document.getElementById("plot")?.getAttribute("src")?.startsWith("blob:"));

            const state = await page.evaluate(() => ({
                entries: Array.from(document.querySelectorAll("#list li"), (li) => li.id),
                tableRows: Array.from(document.querySelectorAll("table > tbody > tr"), (tr) => tr.id),
                bodies: document.querySelectorAll("tbody").length,
                title: document.getElementById("plot").getAttribute("title"),
                plotClass: document.getElementById("plot").getAttribute("class"),
                listStyle: document.getElementById("list").getAttribute("style"),
                secondHidden: document.getElementById("e2").hasAttribute("hidden"),
                freq: document.getElementById("freq").value,
                status: document.getElementById("qoStatus").textContent,
                banner: document.getElementById("qoBanner").textContent,
                mainframes: document.querySelectorAll("#mainframe").length,
            }));
            assert.deepEqual(state, {
                entries: ["e2", "e3"],
                tableRows: ["r1", "r2"],
                bodies: 1,
                title: "Scope",
                plotClass: "qo-plot",
                listStyle: "height:42px;",
                secondHidden: false,
                freq: "42.5",
                status: "Connected & ready",
                banner: "The web server is reached, but not the data server.",
                mainframes: 1,
            });
            await page.waitForFunction(() => document.getElementById("plot").naturalWidth === 1);
            // The first poll tells the server the window's size and the system's colour scheme.
            const { width, height } = page.viewportSize();
            assert.match(polls[0], new RegExp(
                `^qoSessionId:\\d+\nqoSessionToken:[0-9a-f]{32}\ndata:\\?action=resize&x=${width}&y=${height};` +
                "\\?action=colorscheme&data=light$"));
        },
    },
    {
        name: "commands of a control are sent as a batch with their values encoded",
        async run({ environment, page }) {
            const polls = [];
            await page.routeWebSocket(/\/ws$/, (socket) => {
                socket.send(greeting);
                socket.onMessage((message) => {
                    polls.push(String(message));
                    setTimeout(() => socket.send(head + tail), polls.length === 1 ? 300 : 0);
                });
            });
            await page.goto(environment.url("/"));
            await page.evaluate(() => {
                document.getElementById("mainframe").insertAdjacentHTML("beforeend",
                    '<span xmlns="http://www.w3.org/1999/xhtml"><input id="name" data-qopath="/dev1001/system/name"/>' +
                    '<input id="flag" type="checkbox" data-qopath="/local/flag"/></span>');
            });
            await page.fill("#name", "a;b&c=d,e %");
            await page.press("#name", "Enter");
            await page.click("#flag");
            const deadline = Date.now() + 5000;
            while (!polls.some((p) => p.includes("/local/flag")) && Date.now() < deadline) {
                await new Promise((resolve) => setTimeout(resolve, 50));
            }
            const batch = polls.map((p) => p.split("\ndata:")[1]).filter(Boolean).join(";");
            const { width, height } = page.viewportSize();
            assert.equal(batch,
                         `?action=resize&x=${width}&y=${height};?action=colorscheme&data=light;` +
                         "?action=set&path=/dev1001/system/name&id=name&format=string&data=a%3Bb%26c%3Dd%2Ce%20%25;" +
                         "?action=set&path=/local/flag&id=flag&format=bool&data=1");
        },
    },
    {
        name: "a value arriving while the user types leaves the typed text, and Escape shows that value",
        async run({ environment, page }) {
            const answers = [head + xhtml("mainframe", "replace",
                '<div id="mainframe" class="mainframe"><input id="amp" type="text" ' +
                'data-qopath="/dev1001/sigouts/0/amp"/></div>\n') + plain("amp", "double", "1") + tail];
            await page.routeWebSocket(/\/ws$/, (socket) => {
                socket.send(greeting);
                socket.onMessage(() => setTimeout(() => socket.send(answers.shift() || head + tail), 50));
            });
            await page.goto(environment.url("/"));
            await page.waitForFunction(() => document.getElementById("amp")?.getAttribute("data-qolast") === "1");
            await page.fill("#amp", "0.5");
            answers.push(head + plain("amp", "double", "2") + tail);
            await page.waitForFunction(() => document.getElementById("amp").getAttribute("data-qolast") === "2");
            assert.equal(await page.evaluate(() => document.getElementById("amp").value), "0.5");
            await page.press("#amp", "Escape");
            assert.equal(await page.evaluate(() => document.getElementById("amp").value), "2");
        },
    },
];
