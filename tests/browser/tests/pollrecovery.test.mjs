// A page keeps polling whatever becomes of an answer while its session starts: an answer that never comes
// (lost on the way, or a request that hangs) makes the page connect again once the answer limit has passed,
// and an answer the page fails to show still lets the next poll go. Each case loses or spoils answers right
// after the session dialog's start, the way a starved server lost them, and waits for the device page; one
// holds back the answer to the page's first message, which the server's greeting on a new link is not.
// The page's clock is moved past the limit once the page holds the lost answer's message open: the page's
// state, not the time a loaded machine takes, says when.
import assert from "node:assert/strict";

import { actionLimitMs, scaled } from "../harness.mjs";
import { factoryTabs, openDevicePage } from "./devicepage.test.mjs";

// The page's answer limit (ANSWER_LIMIT_MS in qoclient.js) and a little more.
const pastAnswerLimit = "01:05";

const isStart = (text) => String(text).includes("path=/local/sessiondialog/start&");
const asksForWholePage = (text) => String(text).includes("format=rerender");

// A fragment whose value the page cannot read: a tree of broken JSON, on an element every page has.
const unreadable = '<data childid="qoWebServer" type="tree">{</data>';

// More answers than the page reports script errors for (it tells the server its first ten).
const spoiledAnswers = 12;

// Resolves once the condition holds; a page that stopped fails the wait with what it waited for.
async function until(condition, what) {
    const deadline = Date.now() + scaled(actionLimitMs);
    while (!condition()) {
        if (Date.now() > deadline) {
            throw new Error(`waited in vain: ${what}`);
        }
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
}

// Opens the device page while the route loses an answer: once it is lost (the promise `lost` resolves),
// `holdsItOpen` says when the page waits for it, the page's clock passes the answer limit and
// `connectedAgain` says when the page has a new link, and the device page must then come.
async function loseAnAnswer(page, environment, { lost, holdsItOpen, connectedAgain }) {
    await page.clock.install();
    const opened = openDevicePage(page, environment);
    opened.catch(() => {});
    await Promise.race([lost, opened.then(() => { throw new Error("the device page came before an answer was lost"); })]);
    await holdsItOpen();
    await page.clock.fastForward(pastAnswerLimit);
    await until(connectedAgain, "the page connected again after the answer limit");
    await opened.catch((error) => assert.fail(`no device page after the page connected again: ${error.message}`));
}

export const tests = [
    {
        // The server's greeting on a new link answers no message: the commands the page sent with its first
        // message are handled only once that message's own answer comes.
        name: "a download asked for before the answer to the page's first message waits for it",
        initScript: () => {
            // The downloads the page asked the server for, counted as it asks.
            window.downloadsAsked = 0;
            const fetchOfPage = window.fetch;
            window.fetch = function (resource, ...rest) {
                if (String(resource).startsWith("/download")) {
                    window.downloadsAsked += 1;
                }
                return fetchOfPage.call(this, resource, ...rest);
            };
        },
        async run({ environment, page }) {
            let release;
            const firstAnswer = new Promise((resolve) => { release = resolve; });
            await page.routeWebSocket(/\/ws$/, (ws) => {
                const server = ws.connectToServer();
                let frames = 0;
                let inOrder = Promise.resolve();
                server.onMessage((message) => {
                    frames += 1;
                    // The first frame is the server's greeting, the second the answer to the page's first message.
                    const held = frames === 2 ? firstAnswer : null;
                    inOrder = inOrder.then(() => held).then(() => ws.send(message));
                });
            });
            await page.goto(environment.url("/"));
            await page.waitForFunction(() => document.getElementById("qoWebServer").getAttribute("data-value") === "reached");
            const askedBeforeTheAnswer = await page.evaluate(async () => {
                window.qo.download("mainframe", "savedata").catch(() => {});
                await new Promise((resolve) => setTimeout(resolve, 0));
                return window.downloadsAsked;
            });
            assert.equal(askedBeforeTheAnswer, 0, "the download went while the page's first commands were unanswered");
            release();
            await page.waitForFunction(() => window.downloadsAsked === 1);
        },
    },
    {
        name: "a WebSocket answer lost right after the session start makes the page connect again and ask for the whole page",
        timeoutMs: 300000,
        async run({ environment, page }) {
            // What the page sent on each of its WebSockets.
            const sockets = [];
            let dropped = 0;
            let answerLost;
            const lost = new Promise((resolve) => { answerLost = resolve; });
            await page.routeWebSocket(/\/ws$/, (ws) => {
                const sent = [];
                sockets.push(sent);
                const first = sockets.length === 1;
                let armed = false;
                const server = ws.connectToServer();
                ws.onMessage((message) => {
                    sent.push(String(message));
                    armed = armed || (first && isStart(message));
                    server.send(message);
                });
                server.onMessage((message) => {
                    if (armed && dropped === 0 && typeof message === "string") {
                        dropped += 1;
                        answerLost();
                        return;
                    }
                    ws.send(message);
                });
            });
            await loseAnAnswer(page, environment, {
                lost,
                // The page's own count of the messages it waits for: the lost answer's stays in it.
                holdsItOpen: () => page.waitForFunction(() => window.qoPollState().unanswered.length > 0),
                connectedAgain: () => sockets.length >= 2 && sockets[1].some(asksForWholePage),
            });
            assert.equal(dropped, 1);
            assert.equal(sockets.length, 2, "one new link after the lost answer");
            assert.deepEqual((await page.locator("li.tabselect label").allTextContents()).map((t) => t.trim()),
                             factoryTabs);
        },
    },
    {
        name: "answers the page cannot show right after the session start still let it poll until the device page shows",
        timeoutMs: 300000,
        async run({ environment, page }) {
            let armed = false;
            let spoiled = 0;
            const errors = [];
            page.on("pageerror", (error) => errors.push(error.message));
            await page.routeWebSocket(/\/ws$/, (ws) => {
                const server = ws.connectToServer();
                ws.onMessage((message) => {
                    armed = armed || isStart(message);
                    server.send(message);
                });
                server.onMessage((message) => {
                    if (armed && spoiled < spoiledAnswers && typeof message === "string" && message.includes("</qo>")) {
                        spoiled += 1;
                        ws.send(message.replace("</qo>", `${unreadable}</qo>`));
                        return;
                    }
                    ws.send(message);
                });
            });
            await openDevicePage(page, environment)
                .catch((error) => assert.fail(`no device page after ${spoiled} unreadable answers: ${error.message}`));
            assert.equal(spoiled, spoiledAnswers);
            assert.ok(errors.length >= spoiledAnswers, `each unreadable answer was a script error: ${errors.join(" | ")}`);
        },
    },
    {
        name: "an AJAX poll that hangs right after the session start is given up and the page polls again for the whole page",
        initScript: () => { delete window.WebSocket; },
        timeoutMs: 300000,
        async run({ environment, page }) {
            let armed = false;
            let hung = 0;
            let pollHangs;
            const lost = new Promise((resolve) => { pollHangs = resolve; });
            // The bodies of the polls after the hung one that the server answered.
            const answeredAfter = [];
            page.on("requestfinished", (request) => {
                if (hung > 0 && request.url().endsWith("/pollAJAX")) {
                    answeredAfter.push(request.postData() || "");
                }
            });
            await page.route(/\/pollAJAX$/, (route) => {
                const body = route.request().postData() || "";
                if (armed && hung === 0) {
                    // Never answered: the browser's request stays open until the page gives it up.
                    hung += 1;
                    pollHangs();
                    return;
                }
                armed = armed || isStart(body);
                return route.continue();
            });
            await loseAnAnswer(page, environment, {
                lost,
                // The route holds the request: the page set its answer limit before it sent it.
                holdsItOpen: () => page.waitForFunction(() => window.qoPollState().requestOut),
                connectedAgain: () => answeredAfter.some(asksForWholePage),
            });
            assert.equal(hung, 1);
            assert.deepEqual((await page.locator("li.tabselect label").allTextContents()).map((t) => t.trim()),
                             factoryTabs);
        },
    },
];
