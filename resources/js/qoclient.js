// Browser side of a session. Polls the web server over a WebSocket (subprotocol "qo-ui-protocol") or, when
// that is off or blocked, over HTTP ("/pollAJAX"); each poll carries the commands the page collected since
// the last one and brings back the "<data childid=..." update fragments, which are applied here.
(function () {
    "use strict";

    var XHTML = "http://www.w3.org/1999/xhtml";
    var SVG = "http://www.w3.org/2000/svg";
    // The target frame rate until the footer brings the session's own (the server's default: the session
    // dialog has no footer).
    var DEFAULT_FRAME_RATE = 10;
    // A hidden page paints no frames; it still polls this often, so that its session does not time out.
    var HIDDEN_POLL_MS = 1000;
    var FIRST_RETRY_MS = 500;
    var LONGEST_RETRY_MS = 10000;
    // A message or request the server has not answered for this long is taken as lost: the page drops the
    // link and connects again, as when the link broke, instead of waiting for that answer for ever. Well over
    // the longest a starved server takes for a command (a session start), so that a slow answer is waited for.
    var ANSWER_LIMIT_MS = 60000;

    var body = document.body;
    var session = {
        id: body.getAttribute("data-session-id"),
        token: body.getAttribute("data-session-token"),
        webSocket: body.getAttribute("data-websocket") === "true" && typeof window.WebSocket === "function"
    };
    var pending = [];
    var imageTargets = [];
    // The picture URL of each image element that binary frames fill, by element id.
    var imageUrls = {};
    var retryMs = FIRST_RETRY_MS;
    var leaving = false;
    var wasConnected = false;
    var generatedIds = 0;

    function byId(id) {
        return document.getElementById(id);
    }

    // ---- what the page shows about its links ----

    function showValue(element, text) {
        if (element) {
            element.textContent = text;
            element.setAttribute("data-value", text);
        }
    }

    function updateBanner() {
        var banner = byId("qoBanner");
        var web = byId("qoWebServer").getAttribute("data-value");
        var data = byId("qoDataServer").getAttribute("data-value");
        var text = "";
        if (web === "not reached") {
            text = "The web server is not reached. Trying again...";
        } else if (data === "not reached") {
            text = "The web server is reached, but not the data server.";
        } else if (data === "not answering") {
            text = "The web server is reached, but the data server does not answer.";
        }
        banner.textContent = text;
        banner.hidden = text === "";
    }

    function webServerReached(how) {
        showValue(byId("qoWebServer"), "reached");
        showValue(byId("qoTransport"), how);
        updateBanner();
    }

    function webServerLost() {
        showValue(byId("qoWebServer"), "not reached");
        updateBanner();
    }

    // ---- commands ----

    // The characters the server's command reader takes as separators or decodes.
    function encodeValue(text) {
        return String(text).replace(/[\n\t\r "#$%&+,\/:;<=>?@\[\\\]\^`{|}]/g, function (c) {
            return "%" + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, "0");
        });
    }

    function commandText(fields) {
        var parts = [];
        Object.keys(fields).forEach(function (key) {
            var value = fields[key];
            parts.push(key + "=" + (key === "path" ? value : encodeValue(value)));
        });
        return "?" + parts.join("&");
    }

    // Commands wait here until a message carries them: they leave at once, without waiting for the next data
    // poll (the commands of one script turn together), while the page is connected.
    var sendAtOnce = null;
    var flushQueued = false;
    // Whether a message that carried commands may still be unanswered, and who waits for them all to be.
    var commandsInFlight = false;
    var settledWaiters = [];

    function settleIfDone() {
        if (pending.length > 0 || commandsInFlight) {
            return;
        }
        var waiters = settledWaiters;
        settledWaiters = [];
        waiters.forEach(function (resolve) { resolve(); });
    }

    // Resolves once the server has handled every command sent so far: a download or an upload goes on the
    // state the user's last clicks made (the files chosen), also where commands wait for a slow server.
    function afterCommands() {
        return new Promise(function (resolve) {
            settledWaiters.push(resolve);
            settleIfDone();
        });
    }

    // Commands counted as they are queued and as messages carry them off. The server handles a link's
    // messages one at a time, so every answer that arrives before the answer to the message that carried a
    // change was rendered before the server had that change: its value for the changed control is stale.
    var queuedCommands = 0;
    var takenCommands = 0;
    var handledCommands = 0;

    function heldByChange(control) {
        return control.qoChangedAt !== undefined && control.qoChangedAt > handledCommands;
    }

    function send(fields) {
        pending.push(typeof fields === "string" ? fields : commandText(fields));
        queuedCommands += 1;
        if (sendAtOnce && !flushQueued) {
            flushQueued = true;
            Promise.resolve().then(function () {
                flushQueued = false;
                if (sendAtOnce && pending.length > 0) {
                    sendAtOnce();
                }
            });
        }
    }

    // A script error of the page goes into the server's log too, where a session's problems are read; a page
    // that keeps failing tells only its first few.
    // The errors of one script turn go as one entry: a batch runs only the last set of a path.
    var LOGGED_SCRIPT_ERRORS = 10;
    var loggedScriptErrors = 0;
    var scriptErrors = [];

    function logScriptError(text) {
        if (loggedScriptErrors >= LOGGED_SCRIPT_ERRORS) {
            return;
        }
        ++loggedScriptErrors;
        scriptErrors.push(text);
        if (scriptErrors.length === 1) {
            Promise.resolve().then(function () {
                send({ action: "set", path: "/local/logentrytransfer", id: "mainframe", format: "string",
                       data: scriptErrors.join(" | ") });
                scriptErrors = [];
            });
        }
    }

    window.addEventListener("error", function (event) {
        var where = event.filename ? " (" + event.filename.replace(/^.*\//, "") + ":" + event.lineno + ":" +
            event.colno + ")" : "";
        logScriptError(String(event.message) + where);
    });
    window.addEventListener("unhandledrejection", function (event) {
        var reason = event.reason;
        logScriptError("Unhandled rejection: " + (reason && reason.message ? reason.message : String(reason)));
    });

    // The most commands one poll carries, in bytes, over either transport: the server closes a WebSocket
    // on a larger message and refuses a larger "/pollAJAX" body (its session lines take the last kilobyte
    // here). What does not fit goes with the next poll; one command larger than that is not sent at all,
    // and the status line says so.
    var BATCH_BYTES = 16 * 1024 * 1024 - 1024;
    var utf8 = new TextEncoder();

    // A click ends its batch: the server runs only the last set of a path in a batch, so a choice made after
    // the click in the same batch would be the one the click's action reads.
    var BATCH_END = {};

    function endBatch() {
        if (pending.length > 0 && pending[pending.length - 1] !== BATCH_END) {
            pending.push(BATCH_END);
        }
    }

    function takeBatch() {
        var bytes = 0;
        var count = 0;
        while (count < pending.length && pending[count] !== BATCH_END) {
            // Each command after the first adds its ";".
            var size = utf8.encode(pending[count]).length + (count > 0 ? 1 : 0);
            if (count === 0 && size > BATCH_BYTES) {
                pending.shift();
                takenCommands += 1;
                showValue(byId("qoStatus"), "A command of " + size + " bytes was not sent: the server takes at most " +
                          BATCH_BYTES + " bytes at once.");
                continue;
            }
            if (bytes + size > BATCH_BYTES) {
                break;
            }
            bytes += size;
            count += 1;
        }
        commandsInFlight = commandsInFlight || count > 0;
        takenCommands += count;
        var batch = pending.splice(0, count).join(";");
        if (pending[0] === BATCH_END) {
            pending.shift();
        }
        return batch;
    }

    // ---- controls bound to instrument or session paths ----

    function controlFormat(control) {
        var given = control.getAttribute("data-qoformat");
        if (given) {
            return given;
        }
        if (control.type === "checkbox") {
            return "bool";
        }
        return control.type === "number" || control.type === "range" ? "double" : "string";
    }

    function controlValue(control) {
        return control.type === "checkbox" ? (control.checked ? "1" : "0") : control.value;
    }

    function controlId(control) {
        if (!control.id) {
            control.id = "qoControl" + (++generatedIds);
        }
        return control.id;
    }

    // The reason the server gave for refusing what was typed into a field stands right after the field.
    function refusalNote(control) {
        var next = control.nextElementSibling;
        return next && next.classList.contains("qo-refusal") ? next : null;
    }

    function noteBeside(control, reason) {
        var note = refusalNote(control);
        if (!note) {
            note = document.createElementNS(XHTML, "span");
            note.className = "qo-refusal";
            note.setAttribute("role", "alert");
            control.insertAdjacentElement("afterend", note);
        }
        note.textContent = reason;
    }

    // The typed text stays for the user to mend (Escape reverts it); the reason goes beside it.
    function showRefusal(control, reason) {
        noteBeside(control, reason);
        control.setAttribute("aria-invalid", "true");
        control.setAttribute("data-qoediting", "");
    }

    // The server put the value right itself: the control shows the value in force, the reason stands beside
    // it until the next entry.
    function showCorrection(control, reason) {
        noteBeside(control, reason);
        control.removeAttribute("aria-invalid");
        if (control.localName === "select" && control.hasAttribute("data-qolast")) {
            selectValue(control, control.getAttribute("data-qolast"));
        }
    }

    function clearRefusal(control) {
        var note = refusalNote(control);
        if (note) {
            note.remove();
        }
        control.removeAttribute("aria-invalid");
    }

    function sendControl(control) {
        control.removeAttribute("data-qoediting");
        clearRefusal(control);
        send({
            action: "set",
            path: control.getAttribute("data-qopath"),
            id: controlId(control),
            format: controlFormat(control),
            data: controlValue(control)
        });
        control.qoChangedAt = queuedCommands;
    }

    // The option that shows a value: the same text, or for a number the same number, as a double comes
    // back with all its digits ("0.10000000000000001" is the option "0.1").
    function optionFor(select, text) {
        var options = Array.prototype.slice.call(select.options);
        var exact = options.filter(function (option) { return option.value === text; })[0];
        var number = Number(text);
        if (exact || text.trim() === "" || !isFinite(number)) {
            return exact || null;
        }
        return options.filter(function (option) {
            var value = Number(option.value);
            return option.value.trim() !== "" && Math.abs(value - number) <= 1e-12 * Math.abs(number);
        })[0] || null;
    }

    // A value that none of the options stands for shows as an option of its own: one the server put right
    // (a zoom FFT length the page does not offer) as it is, while the reason stands beside the select, and
    // an instrument's value that another program set as "Other", which the first option would misstate.
    function foreignLabel(select, text) {
        if (refusalNote(select)) {
            return text;
        }
        var offered = select.querySelectorAll("option:not([data-qoforeign])").length > 0;
        return offered && /^\/dev[0-9]+\//.test(select.getAttribute("data-qopath") || "") ? "Other" : null;
    }

    function correctedValueOption(select, option, text) {
        var own = select.querySelector("option[data-qoforeign]");
        var known = option && option !== own ? option : null;
        var label = known || text.trim() === "" ? null : foreignLabel(select, text);
        if (label === null) {
            if (own) {
                own.remove();
            }
            return known;
        }
        if (!own) {
            own = document.createElementNS(XHTML, "option");
            own.setAttribute("data-qoforeign", "");
            select.appendChild(own);
        }
        own.value = text;
        own.textContent = label;
        return own;
    }

    function selectValue(select, text) {
        var wanted = select.multiple ? text.split(",") : [text];
        var chosen = wanted.map(function (part) { return optionFor(select, part); });
        if (!select.multiple) {
            chosen = [correctedValueOption(select, chosen[0], text)];
        }
        Array.prototype.forEach.call(select.options, function (option) {
            option.selected = chosen.indexOf(option) >= 0;
        });
    }

    // ---- numbers with a unit ----
    // A number field shows the text the server writes of its value ("shown" fragment, kept in data-qoshown):
    // the SI prefix and the unit after a thin space. While the field has the focus it holds the plain
    // number, which is what the user edits (data-qolast keeps what the server reported).

    function plainNumber(value, digits) {
        return String(Number(value.toPrecision(digits)));
    }

    function shownText(control, text, editing) {
        if (!control.hasAttribute("data-qoshown")) {
            return text;
        }
        var value = Number(text);
        if (!editing) {
            return control.getAttribute("data-qoshown");
        }
        return text.trim() === "" || !isFinite(value) ? text : plainNumber(value, 12);
    }

    // A field chosen whole by its focus, or empty, is chosen whole when the server's value replaces its text:
    // otherwise the value arriving between the click and the first key turns the typing into an append.
    function replaceFieldText(control, text) {
        var editing = document.activeElement === control;
        var chosenWhole = editing && (control.type === "text" || control.localName === "textarea") &&
            control.selectionStart === 0 && control.selectionEnd === control.value.length;
        control.value = shownText(control, text, editing);
        if (chosenWhole) {
            control.select();
        }
    }

    function showShownText(control, text) {
        control.setAttribute("data-qoshown", text);
        if (!("value" in control)) {
            // A readout (a span) is never edited: it shows the server's text alone.
            if (!control.firstElementChild) {
                control.textContent = text;
            }
        } else if (!control.hasAttribute("data-qoediting")) {
            replaceFieldText(control, control.getAttribute("data-qolast") || "");
        }
    }

    function showFieldValue(event, editing) {
        var field = event.target;
        if (field.localName === "input" && field.type === "text" && field.hasAttribute("data-qolast") &&
            !field.hasAttribute("data-qoediting")) {
            var text = shownText(field, field.getAttribute("data-qolast"), editing);
            if (text !== field.value) {
                field.value = text;
                // The whole number is chosen, so that typing replaces it.
                if (editing) {
                    field.select();
                }
            }
        }
    }
    // A field entered with the text it had sends no change: left, or entered so, it is no longer edited and
    // follows the instrument again. A refused entry keeps its text for the user to mend.
    function stopEditing(field) {
        if (field.hasAttribute("data-qoediting") && field.getAttribute("aria-invalid") !== "true") {
            field.removeAttribute("data-qoediting");
            setControl(field, field.getAttribute("data-qolast") || "");
        }
    }
    document.addEventListener("focusin", function (event) { showFieldValue(event, true); });
    document.addEventListener("focusout", function (event) {
        // A changed text sent its change before the focus left, which ended the edit.
        if (event.target.hasAttribute && event.target.hasAttribute("data-qopath")) {
            stopEditing(event.target);
        }
        showFieldValue(event, false);
    });

    // A column toggle hides its group by a class on its tab's page: rows that arrive later are hidden too.
    function showColumn(toggle) {
        var page = toggle.closest(".pagecontent");
        if (page) {
            page.classList.toggle("qo-hidecol-" + toggle.getAttribute("data-qocolumn"), !toggle.checked);
        }
    }

    function setControl(control, text) {
        if (control.getAttribute("data-qolast") !== text) {
            // The server's text of the new value follows it.
            control.removeAttribute("data-qoshown");
        }
        // Kept while the user types too, so that Escape shows the value the server has now.
        control.setAttribute("data-qolast", text);
        if (control.hasAttribute("data-qoediting")) {
            return;
        }
        if (control.localName === "button") {
            // A button writes its own data-qovalue; the path's value does not change its label.
            return;
        }
        if (control.localName === "select") {
            selectValue(control, text);
        } else if (control.type === "checkbox") {
            control.checked = text !== "0" && text !== "";
            if (control.classList.contains("qo-coltoggle")) {
                showColumn(control);
            }
        } else if ("value" in control && control.tagName !== "BUTTON") {
            replaceFieldText(control, text);
        } else if (control.firstElementChild) {
            // A container bound to a path (a tab's page selection) keeps its content; the server
            // sends what changes with the value.
            return;
        } else {
            control.textContent = text;
        }
        if (control.classList.contains("qo-colwidth") && control.parentElement) {
            // A column of a diagram takes the width the server laid it out with.
            control.parentElement.style.width = text + "px";
        }
        if (control.classList.contains("qo-usage") && control.id) {
            // A resource held by a lock (PLL, PID, modulator, reference, impedance unit) is not edited here.
            document.querySelectorAll("[data-qousage='" + control.id + "']").forEach(function (held) {
                setReadOnly(held, text !== "0" && text !== "");
            });
        }
    }

    // Delegated, so that controls that arrive with later fragments are bound as well.
    document.addEventListener("change", function (event) {
        var target = event.target;
        if (target.matches("input[type=file][data-qoupload]")) {
            Array.prototype.forEach.call(target.files, function (file) {
                upload(target.getAttribute("data-qoupload"), target.getAttribute("data-qoaction") || "",
                       file);
            });
            return;
        }
        if (target.hasAttribute("data-qopath")) {
            sendControl(target);
        }
    });
    document.addEventListener("input", function (event) {
        if (event.target.hasAttribute("data-qopath") && event.target.type !== "checkbox") {
            event.target.setAttribute("data-qoediting", "");
        }
    });
    document.addEventListener("keydown", function (event) {
        var target = event.target;
        if (event.key === "Escape" && target.hasAttribute("data-qopath")) {
            target.removeAttribute("data-qoediting");
            clearRefusal(target);
            setControl(target, target.getAttribute("data-qolast") || "");
        } else if (event.key === "Enter" && target.localName === "input" && target.hasAttribute("data-qopath")) {
            // The change that Enter may send comes after this key: only an entry without one is ended here.
            setTimeout(function () { stopEditing(target); }, 0);
        }
    });
    function locked(element) {
        return element.disabled || element.hasAttribute("readonly");
    }

    // A button bound to a path writes its value there (the start buttons, the message dialog's answers),
    // and in the same batch to the paths of data-qoalso: a module's Stop clears both the single and the
    // continuous run, which the module only ends once both are off.
    document.addEventListener("click", function (event) {
        var button = event.target.closest ? event.target.closest("button[data-qopath][data-qovalue]") : null;
        if (!button || locked(button)) {
            return;
        }
        var also = (button.getAttribute("data-qoalso") || "").split(",").filter(function (path) {
            return path.trim() !== "";
        });
        [button.getAttribute("data-qopath")].concat(also).forEach(function (path) {
            send({
                action: "set",
                path: path.trim(),
                id: controlId(button),
                format: button.getAttribute("data-qoformat") || "string",
                data: button.getAttribute("data-qovalue")
            });
        });
        endBatch();
    });
    // A link to a page of the server (the online help, the session's command log) opens in a new window;
    // the command log is the session's own, so its address names the session.
    document.addEventListener("click", function (event) {
        var link = event.target.closest ? event.target.closest("[data-qolink]") : null;
        if (!link) {
            return;
        }
        event.preventDefault();
        var target = link.getAttribute("data-qolink");
        if (/^log\b/.test(target)) {
            target += (target.indexOf("?") < 0 ? "?" : "&") + "qoSessionId=" + encodeURIComponent(session.id) +
                "&qoSessionToken=" + encodeURIComponent(session.token);
        }
        window.open("/" + target, "_blank");
    });
    document.addEventListener("click", function (event) {
        var button = event.target.closest("[data-qodownload]");
        if (button) {
            download(button.getAttribute("data-qodownload"), button.getAttribute("data-qoaction") || "");
        }
    });
    // The server only records which tab of a row is shown: the page shows it at once.
    function showTab(tabButton) {
        var row = byId(tabButton.getAttribute("data-eventhandler"));
        if (!row) {
            return;
        }
        Array.prototype.forEach.call(row.querySelectorAll("li.tabselect"), function (button) {
            button.classList.toggle("selected", button === tabButton);
            var frame = byId(button.id + "f");
            if (frame) {
                frame.classList.toggle("show", button === tabButton);
            }
        });
    }

    // A tab button of a row: its cross closes the tab, the rest of it shows the tab.
    document.addEventListener("click", function (event) {
        var tabButton = event.target.closest("li.tabselect[data-eventhandler]");
        if (!tabButton) {
            return;
        }
        event.preventDefault();
        var closing = event.target.closest(".tabclose") !== null;
        if (!closing) {
            showTab(tabButton);
        }
        send({
            action: "command",
            id: tabButton.getAttribute("data-eventhandler"),
            format: closing ? "tabclose" : "tabselect",
            data: tabButton.id
        });
    });

    // ---- pages of a tab: only the chosen one is shown ----

    function isPageSelection(element) {
        return element.matches('.sidetabs[data-qopath$="/pagetabsel"]');
    }

    function pageButtons(sideTabs) {
        return Array.prototype.slice.call(sideTabs.querySelectorAll(":scope > ul > li.tabbtn"));
    }

    function showPage(sideTabs, index) {
        sideTabs.qoShownPage = index;
        pageButtons(sideTabs).forEach(function (button, k) {
            var label = button.querySelector("label");
            var page = label ? byId(label.getAttribute("for")) : null;
            button.classList.toggle("selected", k === index);
            if (page) {
                page.classList.toggle("qo-page-shown", k === index);
            }
        });
    }

    document.addEventListener("click", function (event) {
        var button = event.target.closest ? event.target.closest("li.tabbtn:not(.tabselect)") : null;
        var sideTabs = button ? button.parentElement.parentElement : null;
        if (!sideTabs || !isPageSelection(sideTabs)) {
            return;
        }
        event.preventDefault();
        var index = pageButtons(sideTabs).indexOf(button);
        showPage(sideTabs, index);
        send({ action: "set", path: sideTabs.getAttribute("data-qopath"), id: sideTabs.id, format: "int",
               data: String(index) });
    });

    // ---- read-only states, option lists, node dialogs ----

    // A select has no read-only state of its own: it is disabled instead. The single tree's display
    // locks the button that opens its dialog with it.
    function setReadOnly(target, readOnly) {
        var targets = [target];
        var singleTree = target.closest(".single-tree");
        if (singleTree) {
            targets = Array.prototype.slice.call(singleTree.querySelectorAll(".nodedialog-open"));
        }
        targets.forEach(function (element) {
            if (element.localName === "select") {
                element.disabled = readOnly;
            } else if (readOnly) {
                element.setAttribute("readonly", "readonly");
            } else {
                element.removeAttribute("readonly");
            }
        });
    }

    // {"options":[{"<value>":{"label":..., "selected":1, "disabled":true}}, ...]}
    function fillSelect(select, json) {
        var list;
        try {
            list = JSON.parse(json).options || [];
        } catch (error) {
            showValue(byId("qoStatus"), "The options of " + select.id + " could not be read.");
            return;
        }
        select.textContent = "";
        list.forEach(function (entry) {
            var value = Object.keys(entry)[0];
            var option = document.createElementNS(XHTML, "option");
            option.value = value;
            option.textContent = entry[value].label;
            option.disabled = entry[value].disabled === true;
            option.selected = entry[value].selected === 1;
            select.appendChild(option);
        });
        // Options without a selection of their own show the value the path last reported.
        if (!list.some(function (entry) { return entry[Object.keys(entry)[0]].selected === 1; }) &&
            select.hasAttribute("data-qolast")) {
            selectValue(select, select.getAttribute("data-qolast"));
        }
    }

    document.addEventListener("click", function (event) {
        var opener = event.target.closest ? event.target.closest(".nodedialog-open") : null;
        var singleTree = opener ? opener.closest(".single-tree") : null;
        var dialog = singleTree ? singleTree.querySelector(".node-dialog") : null;
        if (!dialog || locked(opener)) {
            return;
        }
        event.preventDefault();
        dialog.style.display = dialog.style.display === "none" ? "" : "none";
    });

    // ---- update fragments ----

    // The nodes a fragment carries: XHTML content comes wrapped in an <html> element.
    function contentOf(fragment) {
        var first = fragment.firstElementChild;
        var source = first && first.localName === "html" && first.namespaceURI === XHTML ? first : fragment;
        return Array.prototype.map.call(source.childNodes, function (node) {
            return document.importNode(node, true);
        });
    }

    // An SVG object's fragment wraps its group in an <svg> element so that it parses on its own. Inside
    // a drawing only the group takes the target's place: each update would nest one more <svg> otherwise.
    function svgContent(target, nodes) {
        var elements = nodes.filter(function (node) { return node.nodeType === Node.ELEMENT_NODE; });
        var only = elements.length === 1 ? elements[0] : null;
        if (!only || only.localName !== "svg" || only.namespaceURI !== SVG || target.namespaceURI !== SVG) {
            return nodes;
        }
        return Array.prototype.slice.call(only.childNodes);
    }

    // A part of the page drawn again (a row that took a tab) brings its controls' markup without their state:
    // the server sends a control's value, options and read-only state only while its page is shown. A
    // control the server has told something keeps its node, so a hidden tab shown later shows what the
    // server last said, not its markup's defaults, until the server sends what is new. Markup that states
    // a value itself (a dialog's own select or field) takes its place as sent.
    var BOUND_CONTROLS = "input[id][data-qopath], select[id][data-qopath], textarea[id][data-qopath]";

    function boundControlsIn(root) {
        var found = Array.prototype.slice.call(root.querySelectorAll(BOUND_CONTROLS));
        return root.matches(BOUND_CONTROLS) ? [root].concat(found) : found;
    }

    function keepControls(replaced, elements) {
        var told = {};
        boundControlsIn(replaced).forEach(function (control) {
            if (control.qoToldByServer) {
                told[control.id] = control;
            }
        });
        // Most replaced parts (a plot's math rows, a tile) hold no told control: their new markup is not searched.
        if (Object.keys(told).length === 0) {
            return;
        }
        elements.forEach(function (element) {
            boundControlsIn(element).forEach(function (control) {
                var old = told[control.id];
                if (old && old.localName === control.localName && old.type === control.type &&
                    old.getAttribute("data-qopath") === control.getAttribute("data-qopath") &&
                    !control.hasAttribute("value") && !control.hasAttribute("checked") &&
                    !control.querySelector("option[selected]")) {
                    control.replaceWith(old);
                }
            });
        });
    }

    // Rows may come inside a copy of the element they are for (a table body with the target's id, as the
    // whole body is sent): only its children join the target, so no id stands twice and no body nests in
    // another, which would set its cells apart from the header's columns.
    function appendContent(target, nodes) {
        var elements = nodes.filter(function (node) { return node.nodeType === Node.ELEMENT_NODE; });
        var wrapper = elements.length === 1 && elements[0].id === target.id &&
                      elements[0].localName === target.localName ? elements[0] : null;
        (wrapper ? Array.prototype.slice.call(wrapper.childNodes) : nodes).forEach(function (node) {
            target.appendChild(node);
        });
    }

    function markPlots(node) {
        if (node.nodeType !== Node.ELEMENT_NODE) {
            return;
        }
        Array.prototype.forEach.call(node.getElementsByTagNameNS(SVG, "svg"), function (svg) {
            svg.classList.add("qo-plot");
        });
    }

    function applyFragment(fragment) {
        var type = fragment.getAttribute("type");
        var target = byId(fragment.getAttribute("childid"));
        if (type === "binary") {
            var id = fragment.getAttribute("childid");
            imageTargets.push(id);
            // An image element sent again shows its last picture until the frame with the new one arrives.
            if (target && imageUrls[id] && !target.hasAttribute(pictureAttribute(target))) {
                target.setAttribute(pictureAttribute(target), imageUrls[id]);
            }
            return;
        }
        if (!target && type === "svg") {
            // A plot's place on a page that has not shown the plot yet: the template cannot give it the
            // plot's id, which belongs to the server's plot object.
            target = document.querySelector('[data-qoplot="' + fragment.getAttribute("childid") + '"]');
        }
        if (!target) {
            return;
        }
        target.qoToldByServer = true;
        if (window.qoFileManager && window.qoFileManager.apply(type, target, fragment.textContent)) {
            return;
        }
        if (window.qoHistoryList && window.qoHistoryList.apply(type, target, fragment)) {
            return;
        }
        if (window.qoAwgEditor && window.qoAwgEditor.apply(type, target, fragment.textContent)) {
            return;
        }
        if (type === "refused") {
            showRefusal(target, fragment.textContent);
        } else if (type === "corrected") {
            showCorrection(target, fragment.textContent);
        } else if (type === "shown") {
            if (!heldByChange(target)) {
                showShownText(target, fragment.textContent);
            }
        } else if (type === "remove") {
            target.remove();
        } else if (type === "append") {
            appendContent(target, contentOf(fragment));
        } else if (type === "before") {
            contentOf(fragment).forEach(function (node) { target.parentNode.insertBefore(node, target); });
        } else if (type === "attribute") {
            setAttributes(target, fragment);
        } else if (type === "readonly") {
            setReadOnly(target, fragment.textContent.trim() === "1");
        } else if (type === "selectoptions") {
            fillSelect(target, fragment.textContent);
        } else if (type === "tree") {
            window.qoTree.build(target, fragment.textContent);
        } else if (type === "treeactivate") {
            window.qoTree.activate(target, fragment.textContent);
        } else if (type === "treeselection") {
            window.qoTree.select(target, fragment.textContent);
        } else if (type === "replace") {
            var nodes = svgContent(target, contentOf(fragment));
            if (target.namespaceURI !== SVG) {
                // Markup that carries whole plots (the numerical figure's tiles): their drawings take the plot
                // style sheet's rules as an "svg" fragment's do.
                nodes.forEach(markPlots);
            }
            var elements = nodes.filter(function (node) { return node.nodeType === Node.ELEMENT_NODE; });
            if (elements.length === 0) {
                target.textContent = fragment.textContent;
            } else {
                var parent = target.parentElement;
                target.replaceWith.apply(target, nodes);
                if (target.namespaceURI !== SVG) {
                    keepControls(target, elements);
                }
                elements.forEach(function (element) {
                    element.querySelectorAll("text[id$='itxt']").forEach(fitTileValue);
                });
                // A page that was sent again by itself keeps being shown or hidden as its tab chose.
                if (parent && isPageSelection(parent) && parent.qoShownPage !== undefined) {
                    showPage(parent, parent.qoShownPage);
                }
            }
        } else if (type === "svg") {
            // A whole plot: its div with the SVG document takes the place of the plot's element, and the
            // plot style sheet's rules apply to its drawing.
            var plot = contentOf(fragment).filter(function (node) { return node.nodeType === Node.ELEMENT_NODE; });
            plot.forEach(markPlots);
            if (plot.length > 0) {
                target.replaceWith.apply(target, plot);
            }
        } else if (type === "text_content") {
            target.textContent = fragment.textContent;
            fitTileValue(target);
        } else if (window.qoPlot && window.qoPlot.isStateButton(target)) {
            window.qoPlot.showState(target, fragment.textContent.trim());
        } else if (isPageSelection(target)) {
            showPage(target, Number(fragment.textContent));
        } else if (target.hasAttribute("data-qopath")) {
            // A value fragment; its type is the value's type ("double", "int", "string" ...).
            if (!heldByChange(target)) {
                setControl(target, fragment.textContent);
            }
        } else {
            showValue(target, fragment.textContent);
            if (target.id === "qoDataServer") {
                updateBanner();
            }
        }
    }

    // A numerical tile's value stands right-aligned at the right end of the tile's bar: a value of many
    // digits with a long unit ("+1037.13052 Ohm") shrinks to the bar's width instead of running out of the
    // tile at its left.
    function fitTileValue(text) {
        if (!/itxt$/.test(text.id || "") || typeof text.getComputedTextLength !== "function") {
            return;
        }
        var bar = document.getElementById(text.id.slice(0, -"txt".length));
        var room = bar ? parseFloat(bar.getAttribute("width")) : NaN;
        text.style.fontSize = "";
        var length = text.getComputedTextLength();
        if (room > 0 && length > room) {
            text.style.fontSize = Math.floor(100 * room / length) + "%";
        }
    }

    function applyAnswer(text) {
        if (!text) {
            return;
        }
        var doc = new DOMParser().parseFromString(text, "application/xml");
        if (doc.getElementsByTagName("parsererror").length > 0) {
            showValue(byId("qoStatus"), "An update from the server could not be read.");
            return;
        }
        Array.prototype.forEach.call(doc.documentElement.children, function (fragment) {
            if (fragment.localName === "data") {
                applyFragment(fragment);
            }
        });
    }

    // An SVG <image> takes its picture from "href", an HTML <img> from "src".
    function pictureAttribute(image) {
        return image.namespaceURI === SVG ? "href" : "src";
    }

    // A binary frame is an image for the element a "binary" fragment named, or an error of the server:
    // 0x02, status code (16 bits, little-endian), text, 0x00.
    function applyBinary(buffer) {
        var bytes = new Uint8Array(buffer);
        if (bytes.length >= 4 && bytes[0] === 0x89 && bytes[1] === 0x50 && bytes[2] === 0x4e && bytes[3] === 0x47) {
            var id = imageTargets.shift();
            var image = byId(id);
            if (image) {
                var url = URL.createObjectURL(new Blob([bytes], { type: "image/png" }));
                image.setAttribute(pictureAttribute(image), url);
                // The element may have been replaced since its last picture: the URL is kept by id.
                if (imageUrls[id]) {
                    URL.revokeObjectURL(imageUrls[id]);
                }
                imageUrls[id] = url;
            }
            return;
        }
        if (bytes.length >= 4 && bytes[0] === 2) {
            var code = bytes[1] | (bytes[2] << 8);
            serverError(code, new TextDecoder().decode(bytes.subarray(3, bytes.length - 1)));
        }
    }

    // ---- polling ----

    // The server no longer has this session (it restarted, the session timed out or an error stopped it): a
    // new page load starts a new one. Every message still on its way gets the same answer; a reload for each
    // would cancel the load before it, whose session the server had built already and then kept unused
    // until it timed out.
    function serverError(code, text) {
        if (code === 400 && text.indexOf("Illegal session ID") === 0) {
            if (!leaving) {
                leaving = true;
                location.reload();
            }
            return;
        }
        // A stock answer of the server is a small HTML page: its words, not its markup.
        if (/^\s*</.test(text)) {
            text = new DOMParser().parseFromString(text, "text/html").body.textContent.replace(/\s+/g, " ").trim();
        }
        showValue(byId("qoStatus"), code + ": " + text);
    }

    function connected(how) {
        if (wasConnected && retryMs !== FIRST_RETRY_MS) {
            // Fragments of the time offline are lost: ask for the whole page again.
            send({ action: "command", id: "mainframe", format: "rerender" });
        }
        wasConnected = true;
        retryMs = FIRST_RETRY_MS;
        webServerReached(how);
    }

    function retryLater() {
        sendAtOnce = null;
        stopPolling();
        if (leaving) {
            return;
        }
        webServerLost();
        linkState = function () { return { link: "none", nextTryMs: retryMs }; };
        setTimeout(connect, retryMs);
        retryMs = Math.min(retryMs * 2, LONGEST_RETRY_MS);
    }

    // The page takes the session's data in at most at the target frame rate ("/local/targetframerate", which
    // the footer's hidden #footerframerate follows): a data poll leaves no sooner than a frame after the one
    // before. Commands do not wait for it; the server keeps whatever comes meanwhile for the next poll.
    var lastDataPoll = -Infinity;
    var nextPoll = null;
    var pollTimer = null;
    var pollDueAt = 0;
    // What the link of now tells of itself for window.qoPollState, and when the page last had an answer.
    var linkState = function () { return { link: "none" }; };
    var lastAnswer = -Infinity;

    function frameMs() {
        var follower = byId("footerframerate");
        var rate = follower ? Number(follower.getAttribute("data-qolast")) : NaN;
        return 1000 / (rate > 0 && isFinite(rate) ? rate : DEFAULT_FRAME_RATE);
    }

    function markDataPoll() {
        lastDataPoll = performance.now();
    }

    // A poll that is due leaves at once, and an answer never puts off one already waiting for its time: on a
    // starved page every answer re-queued the poll's timer behind the next answer, and a page typed into
    // without a pause sent no data poll for minutes.
    function onNextFrame(poll) {
        var due = lastDataPoll + Math.max(frameMs(), document.hidden ? HIDDEN_POLL_MS : 0);
        if (pollTimer !== null && nextPoll === poll && pollDueAt === due) {
            return;
        }
        stopPolling();
        var wait = due - performance.now();
        if (wait <= 0) {
            poll();
            return;
        }
        nextPoll = poll;
        pollDueAt = due;
        pollTimer = setTimeout(function () {
            stopPolling();
            poll();
        }, wait);
    }

    function stopPolling() {
        clearTimeout(pollTimer);
        pollTimer = null;
        nextPoll = null;
    }

    // Where the page's polling stands, for a test that waited in vain: the link, what it waits for and how
    // long ago it last polled and was answered.
    window.qoPollState = function () {
        var state = linkState();
        var now = performance.now();
        state.pollDue = nextPoll !== null;
        state.pendingCommands = pending.filter(function (command) { return command !== BATCH_END; }).length;
        state.leaving = leaving;
        state.msSinceDataPoll = Math.round(now - lastDataPoll);
        state.msSinceAnswer = Math.round(now - lastAnswer);
        return state;
    };

    // A page shown again polls at its frame, not at the hidden page's pace. (An answer that brings a new rate
    // schedules the next poll anew as every answer does.)
    function movePollToItsFrame() {
        if (nextPoll) {
            onNextFrame(nextPoll);
        }
    }
    document.addEventListener("visibilitychange", movePollToItsFrame);

    // Over a WebSocket the server holds a data poll until it has an update (or briefly when it has none);
    // the next one goes at the next frame once it is answered. Commands go beside it, one message at a time,
    // so that a stream of commands (a drag) is batched by the answers' pace; each is answered at once.
    function pollOverWebSocket() {
        var scheme = location.protocol === "https:" ? "wss://" : "ws://";
        var socket = new WebSocket(scheme + location.host + "/ws", "qo-ui-protocol");
        var greeted = false;
        // Each message the server has not answered yet, in the order sent (its answers keep that order):
        // true for a data poll, false for commands; and beside it the commands taken up to it.
        var unanswered = [];
        var carried = [];
        var answerTimer = null;
        socket.binaryType = "arraybuffer";
        linkState = function () {
            return { link: "WebSocket", readyState: socket.readyState,
                     unanswered: unanswered.map(function (dataPoll) { return dataPoll ? "poll" : "commands"; }) };
        };

        // The oldest unanswered message gets the answer limit from when it became the oldest.
        function watchAnswers() {
            clearTimeout(answerTimer);
            answerTimer = unanswered.length > 0 ? setTimeout(answerLost, ANSWER_LIMIT_MS) : null;
        }

        function answerLost() {
            socket.onmessage = null;
            socket.onclose = null;
            socket.close();
            ended();
        }

        function sendMessage(dataPoll) {
            if (socket.readyState !== WebSocket.OPEN) {
                return;
            }
            if (dataPoll) {
                markDataPoll();
            }
            unanswered.push(dataPoll);
            if (unanswered.length === 1) {
                watchAnswers();
            }
            var batch = takeBatch();
            carried.push(takenCommands);
            socket.send("qoSessionId:" + session.id + "\nqoSessionToken:" + session.token + "\ndata:" + batch);
        }

        function sendPoll() {
            sendMessage(true);
        }

        socket.onopen = function () {
            sendPoll();
            sendAtOnce = function () {
                if (pending.length > 0 && unanswered.indexOf(false) < 0) {
                    sendMessage(false);
                }
            };
        };
        socket.onmessage = function (event) {
            if (typeof event.data !== "string") {
                applyBinary(event.data);
                return;
            }
            if (!greeted) {
                // The server greets each new link with one frame of its own, before any answer: counted as
                // an answer it would leave the page one message short for as long as the server is slower
                // than the page's frames, and a lost answer after it would go unnoticed.
                greeted = true;
                connected("WebSocket");
                return;
            }
            lastAnswer = performance.now();
            unanswered.shift();
            handledCommands = Math.max(handledCommands, carried.shift() || 0);
            watchAnswers();
            try {
                applyAnswer(event.data);
            } finally {
                // An answer the page failed to show still makes room for the next poll: the failure is
                // told as every script error is, and the poll loop goes on.
                if (unanswered.length === 0) {
                    // Every message is answered, so every command sent so far is handled.
                    commandsInFlight = false;
                    settleIfDone();
                }
                if (sendAtOnce) {
                    sendAtOnce();
                }
                if (unanswered.indexOf(true) < 0) {
                    onNextFrame(sendPoll);
                }
            }
        };
        socket.onclose = ended;

        function ended() {
            clearTimeout(answerTimer);
            // What the closed link carried gets no answer: no change waits for one.
            handledCommands = takenCommands;
            sendAtOnce = null;
            stopPolling();
            if (leaving) {
                return;
            }
            if (!greeted && !wasConnected) {
                // No WebSocket on the way to the server: poll over HTTP instead.
                session.webSocket = false;
                pollOverHttp();
                return;
            }
            retryLater();
        }
    }

    function sessionHeaders() {
        return { qoSessionId: session.id, qoSessionToken: session.token };
    }

    // Over HTTP one request is out at a time: commands leave with the next one at once, a poll without
    // them at the next frame.
    var httpPollOut = false;

    function sendOverHttpNow() {
        if (!httpPollOut) {
            pollOverHttp();
        }
    }

    function pollOverHttp() {
        stopPolling();
        var batch = takeBatch();
        var carries = takenCommands;
        if (!batch) {
            markDataPoll();
        }
        httpPollOut = true;
        linkState = function () { return { link: "AJAX", requestOut: httpPollOut }; };
        var abort = new AbortController();
        var answerTimer = setTimeout(function () { abort.abort(); }, ANSWER_LIMIT_MS);
        fetch("/pollAJAX", { method: "POST", headers: sessionHeaders(), body: batch, cache: "no-store",
                             signal: abort.signal })
            .then(function (response) {
                return response.text().then(function (text) {
                    clearTimeout(answerTimer);
                    httpPollOut = false;
                    lastAnswer = performance.now();
                    handledCommands = Math.max(handledCommands, carries);
                    if (!response.ok) {
                        serverError(response.status, text);
                        retryLater();
                        return;
                    }
                    connected("AJAX");
                    applyAnswer(text);
                    commandsInFlight = false;
                    settleIfDone();
                    sendAtOnce = sendOverHttpNow;
                    if (pending.length > 0) {
                        pollOverHttp();
                    } else {
                        onNextFrame(pollOverHttp);
                    }
                });
            })
            .catch(function () {
                clearTimeout(answerTimer);
                httpPollOut = false;
                handledCommands = Math.max(handledCommands, carries);
                // The commands of a poll that never arrived are sent again.
                if (batch) {
                    pending.unshift(batch);
                }
                retryLater();
            });
    }

    function connect() {
        if (session.webSocket) {
            pollOverWebSocket();
        } else {
            pollOverHttp();
        }
    }

    // ---- page layout: tabs, rows and the window size ----
    // The server keeps the layout: a drop or a click here only sends the command, and the rows it
    // changes come back whole. Only a reorder within a row is done on the page at once, as the server
    // sends nothing for it.

    var RESIZE_DELAY_MS = 200;

    // An "attribute" fragment carries the attributes of its content's element, or, as the server's
    // layout and control states send them, one object text such as {"style": "height:330px;"}. An empty
    // value removes the attribute: {"hidden": ""} shows the element again.
    function setAttributes(target, fragment) {
        var pairs = [];
        if (fragment.firstElementChild) {
            pairs = Array.prototype.map.call(fragment.firstElementChild.attributes, function (attribute) {
                return [attribute.name, attribute.value];
            });
        } else {
            // The server does not escape the value: read the one pair it writes.
            var written = /^\s*\{\s*"([^"]+)"\s*:\s*"([\s\S]*)"\s*\}\s*$/.exec(fragment.textContent);
            pairs = written ? [[written[1], written[2]]] : [];
        }
        pairs.forEach(function (pair) {
            if (pair[1] === "") {
                target.removeAttribute(pair[0]);
            } else {
                target.setAttribute(pair[0], pair[1]);
            }
        });
    }

    var dragged = null;

    // The data entries go as one list: the server splits it at the commas.
    function sendLayout(id, format, entries) {
        send("?action=command&id=" + encodeValue(id) + "&format=" + encodeValue(format) + "&data=" +
             entries.map(encodeValue).join(","));
    }

    function sideBarEntry(element) {
        return element.closest ? element.closest('#sidebar [data-qopath$=".html"]') : null;
    }

    function tabButton(element) {
        return element.closest ? element.closest("li.tabselect[data-eventhandler]") : null;
    }

    // The row whose tab bar a drop would land in, or null where no drop is allowed: a tab moves only
    // between the rows of its own column.
    function dropRow(target) {
        var bar = target.closest ? target.closest("ul.tab") : null;
        var row = bar ? byId(bar.id.slice(0, -"tw".length)) : null;
        if (!row || !dragged) {
            return null;
        }
        if (dragged.tabId) {
            var source = byId(dragged.row);
            if (!source || source.parentElement !== row.parentElement) {
                return null;
            }
        }
        return row;
    }

    // Where in the row's tab order a drop at (x, y) goes; the dragged tab itself does not count.
    function dropPlace(row, x, y) {
        var buttons = Array.prototype.filter.call(row.querySelectorAll("ul.tab > li.tabselect"), function (button) {
            return button.id !== dragged.tabId;
        });
        for (var k = 0; k < buttons.length; ++k) {
            var box = buttons[k].getBoundingClientRect();
            if (y < box.top || (y <= box.bottom && x < box.left + box.width / 2)) {
                return { index: k, before: buttons[k] };
            }
        }
        return { index: buttons.length, before: byId(row.id + "fr") };
    }

    function hidePlaceholders() {
        Array.prototype.forEach.call(document.querySelectorAll("li.tab-placeholder"), function (item) {
            item.style.display = "none";
        });
    }

    // The server's markup has no draggable attribute: a tab button or side bar entry becomes one when
    // the pointer reaches it, or when it is pressed (one written again under a resting pointer is reached
    // by no pointerover, and its drag would select text instead).
    function makeDraggable(event) {
        var item = tabButton(event.target) || sideBarEntry(event.target);
        if (item && !item.draggable) {
            item.draggable = true;
        }
    }
    document.addEventListener("pointerover", makeDraggable);
    document.addEventListener("pointerdown", makeDraggable);
    document.addEventListener("dragstart", function (event) {
        var tab = tabButton(event.target);
        var entry = tab ? null : sideBarEntry(event.target);
        if (!tab && !entry) {
            return;
        }
        // Ids, not elements: a poll may write the rows again while the drag goes on.
        dragged = tab ? { tabId: tab.id, row: tab.getAttribute("data-eventhandler") }
                      : { template: entry.getAttribute("data-qopath") };
        event.dataTransfer.effectAllowed = "move";
        event.dataTransfer.setData("text/plain", tab ? tab.id : dragged.template);
    });
    document.addEventListener("dragover", function (event) {
        var row = dropRow(event.target);
        hidePlaceholders();
        if (!row) {
            return;
        }
        event.preventDefault();
        var placeholder = byId(row.id + "tf");
        var place = dropPlace(row, event.clientX, event.clientY);
        if (placeholder && place.before && place.before !== placeholder) {
            place.before.parentNode.insertBefore(placeholder, place.before);
            placeholder.style.display = "";
        }
    });
    document.addEventListener("drop", function (event) {
        var row = dropRow(event.target);
        if (!row) {
            return;
        }
        event.preventDefault();
        var place = dropPlace(row, event.clientX, event.clientY);
        if (dragged.template) {
            sendLayout(row.id, "tabadd", [dragged.template, String(place.index)]);
        } else if (dragged.row === row.id) {
            var moved = byId(dragged.tabId);
            if (!moved) {
                return;
            }
            place.before.parentNode.insertBefore(moved, place.before);
            var order = Array.prototype.map.call(row.querySelectorAll("ul.tab > li.tabselect"), function (button) {
                return button.id;
            });
            sendLayout(row.id, "tabsort", order);
        } else {
            sendLayout(row.parentElement.id, "tabmoveandsort",
                       [dragged.row, row.id, dragged.tabId, String(place.index)]);
        }
        hidePlaceholders();
    });
    document.addEventListener("dragend", function () {
        dragged = null;
        hidePlaceholders();
    });

    // The row control item of a tab bar names the column (data-eventhandler) and its row (data-qoparent).
    document.addEventListener("click", function (event) {
        var control = event.target.closest("li.rowctrl[data-eventhandler]");
        if (!control) {
            return;
        }
        var column = control.getAttribute("data-eventhandler");
        if (event.target.closest(".tabrowclose")) {
            sendLayout(column, "rowclose", [control.getAttribute("data-qoparent")]);
        } else if (event.target.closest(".tabaddrow")) {
            sendLayout(column, "rowadd", ["", "0"]);
        }
    });

    // The bar below a row changes its height; the server sends back the height it keeps.
    document.addEventListener("pointerdown", function (event) {
        var separator = event.target.closest(".separator-evt[data-eventhandler]");
        var rowId = separator ? separator.getAttribute("data-eventhandler") : null;
        var tabs = rowId ? byId(rowId + "pf") : null;
        if (!tabs) {
            return;
        }
        event.preventDefault();
        var startY = event.clientY;
        var startHeight = tabs.offsetHeight;
        var startStyle = tabs.getAttribute("style");
        separator.setPointerCapture(event.pointerId);
        function follow(moved) {
            tabs.style.height = Math.max(0, startHeight + moved.clientY - startY) + "px";
        }
        function release(ended) {
            separator.removeEventListener("pointermove", follow);
            separator.removeEventListener("pointerup", release);
            separator.removeEventListener("pointercancel", release);
            // Until the answer comes the row keeps its height: the server may keep it, when no tab fits lower.
            tabs.setAttribute("style", startStyle || "");
            var change = Math.round(ended.clientY - startY);
            if (change !== 0) {
                sendLayout(rowId, "rowresize", [String(change)]);
            }
        }
        separator.addEventListener("pointermove", follow);
        separator.addEventListener("pointerup", release);
        separator.addEventListener("pointercancel", release);
    });

    // The server lays the columns out for the window's size and shows the columns that fit.
    var resizeTimer = null;
    function sendWindowSize() {
        resizeTimer = null;
        send({ action: "resize", x: window.innerWidth, y: window.innerHeight });
    }
    window.addEventListener("resize", function () {
        clearTimeout(resizeTimer);
        resizeTimer = setTimeout(sendWindowSize, RESIZE_DELAY_MS);
    });
    sendWindowSize();

    // The server draws the plots, their raster images and their icons in the system's colour scheme while
    // the user chose no theme; the style sheets follow it on their own.
    var darkScheme = typeof window.matchMedia === "function" ? window.matchMedia("(prefers-color-scheme: dark)") : null;
    function sendColorScheme() {
        send({ action: "colorscheme", data: darkScheme && darkScheme.matches ? "dark" : "light" });
    }
    if (darkScheme) {
        darkScheme.addEventListener("change", sendColorScheme);
    }
    sendColorScheme();

    // ---- files ----

    function transferQuery(id, action) {
        return "?action=" + encodeValue(action) + "&id=" + encodeValue(id);
    }

    function download(id, action) {
        return afterCommands()
            .then(function () {
                return fetch("/download" + transferQuery(id, action), { headers: sessionHeaders(), cache: "no-store" });
            })
            .then(function (response) {
                if (!response.ok) {
                    return response.text().then(function (text) { throw new Error(text); });
                }
                var disposition = response.headers.get("Content-Disposition") || "";
                // The whole name is in filename*; the quoted filename holds only its ASCII stand-in.
                var extended = /filename\*=UTF-8''([^;\s]+)/i.exec(disposition);
                var quoted = /filename="((?:[^"\\]|\\.)*)"/.exec(disposition);
                var name = extended ? decodeURIComponent(extended[1])
                    : quoted ? quoted[1].replace(/\\(.)/g, "$1") : "measurement.txt";
                return response.blob().then(function (blob) {
                    var link = document.createElement("a");
                    link.href = URL.createObjectURL(blob);
                    link.download = name;
                    document.body.appendChild(link);
                    link.click();
                    link.remove();
                    setTimeout(function () { URL.revokeObjectURL(link.href); }, 1000);
                    return link.download;
                });
            })
            .catch(function (error) {
                showValue(byId("qoStatus"), "Download failed: " + error.message);
                throw error;
            });
    }

    function upload(id, action, file) {
        var form = new FormData();
        form.append("file", file, file.name);
        return afterCommands()
            .then(function () {
                return fetch("/upload" + transferQuery(id, action), { method: "POST", headers: sessionHeaders(), body: form });
            })
            .then(function (response) {
                return response.text().then(function (text) {
                    showValue(byId("qoStatus"), response.ok ? "Uploaded " + file.name : "Upload failed: " + text);
                    return { status: response.status, text: text };
                });
            });
    }

    // Tell the server which session this tab had before, so that it can show that session's errors.
    function reportPreviousSession() {
        var previous = sessionStorage.getItem("qoSessionId");
        sessionStorage.setItem("qoSessionId", session.id);
        if (previous === null || previous === session.id) {
            return;
        }
        fetch("/message?action=set&format=previousSessionId&data=" + encodeURIComponent(previous),
              { method: "POST", headers: sessionHeaders() });
    }

    // A page that goes for good ends its session at once, rather than when the session times out.
    window.addEventListener("pagehide", function (event) {
        leaving = true;
        if (!event.persisted) {
            fetch("/pollAJAX", { method: "POST", headers: sessionHeaders(), body: "?action=unload", keepalive: true,
                                 cache: "no-store" }).catch(function () {});
        }
    });
    window.qo = { send: send, encode: encodeValue, download: download, upload: upload };
    // The session dialog's script queues its ready-made command texts here.
    window.qoSend = send;

    reportPreviousSession();
    connect();
})();
