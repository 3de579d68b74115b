#!/usr/bin/python3
"""The operator console in a real headless Chromium against the real service (SQLite, SMS and WeChat
stand-ins): the headers and the page's markup as curl sees them, then sign-in, figures, search, a
quota edit, disabling an account with its audit rows, keyboard use, a narrow window, a refused
session and the SMS code sign-in, as an operator would do them.

Usage: console_e2e.py MIREVA_SERVER [SCREENSHOT_DIR]
Exits 77 (skipped) when Chromium, its driver or Selenium is not installed."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

SKIP = 77

CSP = ("default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
       "form-action 'none'; base-uri 'none'; frame-ancestors 'none'")

OPERATOR = {"phone": "13800000001", "password": "Console2024", "nickname": "运营小王"}
MEMBER = {"phone": "13900000002", "password": "Member2024", "nickname": "韩梅梅"}
# A nickname that is markup: the console must show it as text.
MARKUP = {"phone": "13900000003", "password": "Member2024", "nickname": "<b>粗体</b>"}


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(SKIP)


chromium = shutil.which("chromium")
chromedriver = shutil.which("chromedriver")
if not chromium or not chromedriver:
    skip("Chromium or chromedriver is missing (Debian packages chromium, chromium-driver; scripts/setup installs them)")
try:
    from selenium import webdriver
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    skip("python3-selenium is missing (scripts/setup installs it)")

server_binary = sys.argv[1]
work = tempfile.mkdtemp(prefix="mireva-console-")
shots = sys.argv[2] if len(sys.argv) > 2 else os.path.join(work, "screenshots")
os.makedirs(shots, exist_ok=True)
database = "sqlite:" + os.path.join(work, "service.sqlite")
outbox = os.path.join(work, "outbox.jsonl")
failures = []


def check(condition, what):
    print(("ok: " if condition else "FAIL: ") + what)
    if not condition:
        failures.append(what)
    return condition


def fail(what):
    check(False, what)
    raise SystemExit(1)


# ---- the service ------------------------------------------------------------------------------

log = open(os.path.join(work, "server.log"), "w+")
server = subprocess.Popen([server_binary, "--listen", "127.0.0.1:0", "--database", database, "--sms", "dev",
                           "--sms-outbox", outbox, "--wechat", "dev"], stdout=log, stderr=subprocess.STDOUT)
port = None
for _ in range(300):
    log.seek(0)
    found = re.search(r"listening on 127\.0\.0\.1:(\d+)", log.read())
    if found:
        port = int(found.group(1))
        break
    if server.poll() is not None:
        break
    time.sleep(0.1)
if not port:
    log.seek(0)
    fail("the service did not start: " + log.read())
base = "http://127.0.0.1:%d" % port


def call(method, path, body=None, token=None):
    request = urllib.request.Request(base + path, method=method,
                                     data=None if body is None else json.dumps(body).encode())
    request.add_header("Content-Type", "application/json")
    if token:
        request.add_header("Authorization", "Bearer " + token)
    try:
        with urllib.request.urlopen(request, timeout=10) as answer:
            return answer.status, json.loads(answer.read() or b"null")
    except urllib.error.HTTPError as refused:
        return refused.code, json.loads(refused.read() or b"null")


def last_code(phone):
    with open(outbox, encoding="utf-8") as lines:
        sent = [json.loads(line) for line in lines if line.strip()]
    codes = [m["params"][0] for m in sent if m["phone"] == phone and m.get("template") == "code"]
    if not codes:
        fail("no code was sent to " + phone)
    return codes[-1]


def register(account):
    status, answer = call("POST", "/api/auth/send-code", {"phone": account["phone"]})
    if status != 200:
        fail("send-code for %s: %s %s" % (account["phone"], status, answer))
    status, answer = call("POST", "/api/auth/register", {
        "phone": account["phone"], "password": account["password"], "code": last_code(account["phone"]),
        "nickname": account["nickname"]})
    if status != 200:
        fail("register %s: %s %s" % (account["phone"], status, answer))
    return answer["token"], answer["user"]["id"]


def curl_head(path):
    """The status line and headers curl receives for a GET, names in lower case."""
    out = subprocess.run(["curl", "-sS", "-o", os.devnull, "-D", "-", base + path], capture_output=True,
                         text=True, check=True).stdout
    lines = out.replace("\r", "").strip().split("\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return lines[0], headers


def curl_body(path):
    return subprocess.run(["curl", "-sS", base + path], capture_output=True, text=True, check=True).stdout


driver = None
try:
    # ---- headers and markup, as curl sees them ------------------------------------------------
    for path, kind in [("/super-admin", "text/html"), ("/super-admin/", "text/html"),
                       ("/super-admin/app.js", "text/javascript"), ("/super-admin/app.css", "text/css")]:
        status, headers = curl_head(path)
        check(" 200" in status, path + " answers 200 (" + status + ")")
        check(headers.get("content-type", "").startswith(kind), path + " is " + kind)
        check(headers.get("content-security-policy") == CSP, path + " carries the content policy")
        check(headers.get("x-frame-options") == "DENY", path + " may not be framed")
        check(headers.get("x-content-type-options") == "nosniff", path + " is nosniff")
        check(headers.get("referrer-policy") == "no-referrer", path + " sends no referrer")
        check(headers.get("cache-control") == "no-store", path + " is not stored")

    def curl_status(*args):
        return subprocess.run(["curl", "-sS", "-o", os.devnull, "-w", "%{http_code}", *args],
                              capture_output=True, text=True, check=True).stdout

    check(curl_status("-X", "POST", base + "/super-admin") == "405", "the page answers only GET and HEAD")
    check(curl_status(base + "/super-admin/other.js") == "404", "names the console does not have are 404")
    check(curl_status(base + "/super-adminx") == "404", "a longer name is not the console")

    page = curl_body("/super-admin")
    scripts = re.findall(r"<script\b([^>]*)>(.*?)</script>", page, re.S | re.I)
    check(scripts and all('src="/super-admin/' in attrs and not body.strip() for attrs, body in scripts),
          "every script of the page is the console's own file, none inline")
    check(not re.search(r"<style\b", page, re.I), "no inline style element")
    check(not re.search(r"\sstyle\s*=", page, re.I), "no style attribute")
    check(not re.search(r"\son[a-z]+\s*=", page, re.I), "no inline event handler")
    check("javascript:" not in page.lower(), "no javascript: address")
    script = curl_body("/super-admin/app.js")
    check(not re.search(r"innerHTML|outerHTML|insertAdjacentHTML|document\.write|\beval\(|new Function",
                        script), "the script never parses text as markup or code")

    # ---- accounts: an operator (granted from the command line) and two members ---------------
    operator_token, _ = register(OPERATOR)
    member_token, member_id = register(MEMBER)
    markup_token, _ = register(MARKUP)
    granted = subprocess.run([server_binary, "operator", "--database", database, "grant", OPERATOR["phone"]],
                             capture_output=True, text=True)
    if granted.returncode != 0:
        fail("operator grant: " + granted.stdout + granted.stderr)

    # ---- the browser --------------------------------------------------------------------------
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ["--headless=new", "--window-size=1280,800", "--lang=zh-CN", "--disable-gpu",
                 "--disable-dev-shm-usage", "--user-data-dir=" + os.path.join(work, "profile")]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(chromedriver), options=options)
    wait = WebDriverWait(driver, 10)

    def by_id(name):
        return driver.find_element(By.ID, name)

    def visible(name):
        return by_id(name).is_displayed()

    def wait_for(what, condition):
        try:
            return wait.until(lambda _: condition())
        except TimeoutException:
            fail("timed out waiting: " + what)

    def text_of(name):
        return by_id(name).text.strip()

    def shot(name):
        path = os.path.join(shots, name + ".png")
        driver.save_screenshot(path)
        print("screenshot: " + path)

    def rows(table):
        """The table's cells as text, read at once (the console redraws tables whole)."""
        return driver.execute_script(
            "return Array.from(document.querySelectorAll('#' + arguments[0] + ' tbody tr'))"
            ".map(row => Array.from(row.cells).map(cell => cell.textContent.trim()))", table)

    def fill(name, value):
        field = by_id(name)
        field.clear()
        field.send_keys(value)

    def sign_in_with_password(account):
        fill("signin-phone", account["phone"])
        fill("signin-password", account["password"])
        by_id("signin-password").send_keys(Keys.ENTER)

    driver.get(base + "/super-admin")
    wait_for("the sign-in form", lambda: visible("signin"))
    check(not visible("console"), "signed out, the console is hidden")
    shot("signin")

    # A member without the role is refused with the service's own text.
    sign_in_with_password(MEMBER)
    wait_for("the refusal", lambda: text_of("signin-error"))
    check(text_of("signin-error") == "账号或密码错误，或该账号不是运营人员",
          "a member is refused with the service's message: " + text_of("signin-error"))
    check(not visible("console"), "the refused member sees no console")

    sign_in_with_password(OPERATOR)
    wait_for("the console", lambda: visible("console"))
    check(OPERATOR["nickname"] in text_of("who-name"), "the header names the operator")
    stored = driver.execute_script("return sessionStorage.getItem('mireva.console.token')")
    check(bool(stored), "the token is kept in sessionStorage")
    check(not driver.get_cookies(), "no cookie is set")

    # Figures and charts.
    wait_for("the figures", lambda: driver.find_elements(By.CSS_SELECTOR, "#figure-accounts dd"))
    check(driver.find_element(By.CSS_SELECTOR, "#figure-accounts dd").text == "3", "账号总数 shows the 3 accounts")
    signup_bars = driver.find_elements(By.CSS_SELECTOR, "#chart-signups svg rect")
    check(len(signup_bars) == 30, "the sign-up chart has a bar per day (%d)" % len(signup_bars))
    check(float(signup_bars[-1].get_attribute("height")) > 0 if signup_bars else False,
          "today's bar shows today's sign-ups")
    sms_bars = driver.find_elements(By.CSS_SELECTOR, "#chart-sms svg rect")
    check(len(sms_bars) == 60, "the SMS chart has a sent and a failed bar per day (%d)" % len(sms_bars))
    check(float(sms_bars[-2].get_attribute("height")) > 0 if sms_bars else False,
          "today's SMS bar shows the codes sent")
    figures = driver.execute_script(
        "return Array.from(document.querySelectorAll('#chart-signups details tbody tr'))"
        ".map(row => Array.from(row.cells).map(cell => cell.textContent))")
    check(len(figures) == 30 and figures[-1][1] == "3", "the chart's data table gives today's 3 sign-ups")
    shot("overview")

    # Tabs by keyboard.
    by_id("tab-overview").send_keys(Keys.ARROW_RIGHT)
    wait_for("the users tab", lambda: by_id("tab-users").get_attribute("aria-selected") == "true")
    check(driver.switch_to.active_element == by_id("tab-users"), "the arrow key moves focus to 用户")
    wait_for("the user list", lambda: "共 3 个用户" in text_of("users-summary"))
    check(len(rows("users-table")) == 3, "the list shows the 3 accounts")
    check(text_of("page-info") == "第 1 / 1 页" and not by_id("page-prev").is_enabled()
          and not by_id("page-next").is_enabled(), "one page: neither pager button leads anywhere")

    def search(q, phone):
        """Searches and waits for a list of exactly the account with this phone."""
        fill("search-q", q)
        by_id("search-q").send_keys(Keys.ENTER)
        try:
            wait.until(lambda _: [row[1] for row in rows("users-table")] == [phone])
        except TimeoutException:
            check(False, "searching %s lists only %s: %s" % (q, phone, rows("users-table")))
        return rows("users-table")[0]

    found = search(MARKUP["nickname"][3:5], MARKUP["phone"])
    check(found[2] == MARKUP["nickname"], "a nickname that is markup shows as its text: %s" % found)
    check(not by_id("users-table").find_elements(By.CSS_SELECTOR, "tbody b"), "and makes no element")
    search(MEMBER["phone"][-4:], MEMBER["phone"])
    check("共 1 个用户" in text_of("users-summary"), "the count follows the search")

    Select(by_id("search-sort")).select_by_value("activity")
    found = search(MEMBER["nickname"], MEMBER["phone"])
    check(found[2] == MEMBER["nickname"] and found[5] == "正常", "searching 韩梅梅 finds her, active: %s" % found)
    shot("users")

    # Her record.
    by_id("users-table").find_element(By.CSS_SELECTOR, "tbody button").click()
    wait_for("the record", lambda: visible("record-body"))
    check(MEMBER["nickname"] in text_of("record-title"), "the record is 韩梅梅's")
    fields = dict(zip([e.text for e in driver.find_elements(By.CSS_SELECTOR, "#record-fields dt")],
                      [e.text for e in driver.find_elements(By.CSS_SELECTOR, "#record-fields dd")]))
    check(fields.get("手机号") == MEMBER["phone"] and fields.get("ID") == str(member_id),
          "the record shows her phone and id: %s" % fields)
    check(len(rows("sessions-table")) == 1 and len(rows("sessions-table")[0]) == 2,
          "her one session is listed")
    old_quota = fields.get("短信额度")

    fill("edit-quota", "42")
    by_id("edit-quota").send_keys(Keys.ENTER)
    wait_for("the saved quota", lambda: text_of("record-status") == "短信额度已保存")
    audit = rows("audit-table")
    check(audit and audit[0][1:] == [OPERATOR["nickname"], "短信额度", old_quota, "42"],
          "the quota edit is the newest audit row: %s" % audit[:1])
    status, profile = call("GET", "/api/auth/profile", token=member_token)
    check(status == 200 and profile.get("sms_quota") == 42, "the service holds the new quota: %s" % profile)

    # Disabling asks first; cancelling changes nothing.
    by_id("toggle-disabled").click()
    wait_for("the question", lambda: by_id("confirm").get_attribute("open") is not None)
    check("韩梅梅" in text_of("confirm-text"), "the question names the account")
    shot("confirm")
    by_id("confirm-cancel").click()
    wait_for("the question to close", lambda: by_id("confirm").get_attribute("open") is None)
    check(by_id("toggle-disabled").text == "停用账号" and len(rows("audit-table")) == 1,
          "cancelling leaves the account as it was")

    by_id("toggle-disabled").click()
    wait_for("the question", lambda: by_id("confirm").get_attribute("open") is not None)
    by_id("confirm-ok").click()
    wait_for("the account to be disabled", lambda: text_of("record-status") == "账号已停用")
    audit = rows("audit-table")
    check(audit and audit[0][1:] == [OPERATOR["nickname"], "账号状态", "正常", "已停用"],
          "disabling is the newest audit row: %s" % audit[:1])
    check(by_id("toggle-disabled").text == "启用账号", "the button now enables")
    check(any(row == ["没有登录中的会话"] for row in rows("sessions-table")), "her sessions are gone")
    status, answer = call("POST", "/api/auth/login", {"phone": MEMBER["phone"], "password": MEMBER["password"]})
    check(status == 403 and answer.get("message") == "该账号已被停用，请联系客服",
          "her sign-in is refused: %s %s" % (status, answer))
    shot("record")
    driver.execute_script("document.getElementById('audit-title').scrollIntoView()")
    shot("record-audit")

    # Accessible names on every control that shows.
    unnamed = [c.get_attribute("id") or c.tag_name for c in
               driver.find_elements(By.CSS_SELECTOR, "input, select, button, [role=tab]")
               if c.is_displayed() and not c.accessible_name.strip()]
    check(not unnamed, "every visible control has an accessible name: missing on %s" % unnamed)

    # A narrow window: the page does not overflow sideways (wide tables scroll in their own box).
    driver.set_window_size(420, 800)
    wait_for("the narrow layout", lambda: driver.execute_script("return window.innerWidth") <= 420)
    overflow = driver.execute_script("return document.documentElement.scrollWidth - window.innerWidth")
    check(overflow <= 0, "no sideways scrolling in a narrow window (%s px over)" % overflow)
    shot("record-narrow")
    driver.set_window_size(1280, 800)

    # A refused token sends the console back to the sign-in with the service's message.
    driver.execute_script("sessionStorage.setItem('mireva.console.token', 'not-a-token')")
    by_id("record-back").click()
    wait_for("the sign-in after a refusal", lambda: visible("signin"))
    check(bool(text_of("signin-error")), "the refusal is explained: " + text_of("signin-error"))
    check(driver.execute_script("return sessionStorage.getItem('mireva.console.token')") is None,
          "the refused token is forgotten")

    # Sign-in with an SMS code.
    driver.find_element(By.CSS_SELECTOR, "input[name=mode][value=code]").click()
    wait_for("the code field", lambda: visible("signin-code"))
    check(not visible("signin-password"), "the password field gives way to the code")
    fill("signin-phone", OPERATOR["phone"])
    by_id("send-code").click()
    wait_for("the code to be sent", lambda: text_of("signin-status") == "验证码已发送")
    check(not by_id("send-code").is_enabled(), "获取验证码 waits before another code")
    fill("signin-code", last_code(OPERATOR["phone"]))
    by_id("signin-submit").click()
    wait_for("the console after the code", lambda: visible("console"))
    code_token = driver.execute_script("return sessionStorage.getItem('mireva.console.token')")
    status, _ = call("GET", "/api/admin/stats", token=code_token)
    check(status == 200, "the code sign-in's token is an operator's")
    status, refused = call("GET", "/api/admin/stats", token=operator_token)
    check(status == 403 and "accounts" not in (refused or {}), "an ordinary user token is refused with no data")

    # The other member: a new nickname, then every session ended.
    by_id("tab-users").click()
    search(MARKUP["phone"], MARKUP["phone"])
    by_id("users-table").find_element(By.CSS_SELECTOR, "tbody button").click()
    wait_for("the second record", lambda: visible("record-body") and MARKUP["nickname"] in text_of("record-title"))
    fill("edit-nickname", "李雷")
    by_id("edit-nickname").send_keys(Keys.ENTER)
    wait_for("the saved nickname", lambda: text_of("record-status") == "昵称已保存")
    audit = rows("audit-table")
    check(audit and audit[0][2:] == ["昵称", MARKUP["nickname"], "李雷"],
          "the nickname edit is audited, the old markup shown as text: %s" % audit[:1])
    by_id("end-sessions").click()
    wait_for("the question", lambda: by_id("confirm").get_attribute("open") is not None)
    by_id("confirm-ok").click()
    wait_for("the sessions to end", lambda: text_of("record-status").startswith("已结束"))
    check(text_of("record-status") == "已结束 1 个会话", "her one session ended: " + text_of("record-status"))
    check(rows("audit-table")[0][2] == "登录会话", "ending the sessions is audited: %s" % rows("audit-table")[:1])
    check(not by_id("end-sessions").is_enabled(), "with no session left there is nothing to end")
    status, _ = call("GET", "/api/auth/profile", token=markup_token)
    check(status == 401, "her ended session's token is refused (%s)" % status)

    by_id("sign-out").click()
    wait_for("the sign-in after signing out", lambda: visible("signin"))
    check(driver.execute_script("return sessionStorage.length") == 0, "signing out forgets the token")
    status, _ = call("GET", "/api/admin/stats", token=code_token)
    check(status == 403, "the signed-out token is refused")

    # Nothing the page did broke its content policy or threw.
    entries = driver.get_log("browser")
    broken = [e["message"] for e in entries if "Content Security Policy" in e["message"] or "Uncaught" in e["message"]]
    check(not broken, "no content-policy violation or script error in the console log: %s" % broken)
finally:
    if driver:
        driver.quit()
    server.terminate()
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
    if failures:
        log.seek(0)
        print("--- service log ---\n" + log.read()[-4000:])
    log.close()

if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
shutil.rmtree(work, ignore_errors=True)
print("all console checks passed")
