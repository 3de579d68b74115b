// The operator console. Every text from the service is put into the page with textContent, never
// parsed as HTML; the operator's token lives in this tab's sessionStorage and travels only in the
// Authorization header, so no other site can make the browser send it.
'use strict';

(function () {
  const API = '/api/admin';
  const TOKEN_KEY = 'mireva.console.token';
  const OPERATOR_KEY = 'mireva.console.operator';
  const TIME_ZONE = 'Asia/Shanghai';
  const SVG = 'http://www.w3.org/2000/svg';

  const $ = (id) => document.getElementById(id);

  // ---- small helpers -------------------------------------------------------------------------

  function el(tag, text, className) {
    const node = document.createElement(tag);
    if (text !== undefined && text !== null) node.textContent = String(text);
    if (className) node.className = className;
    return node;
  }

  function svg(tag, attributes) {
    const node = document.createElementNS(SVG, tag);
    for (const [name, value] of Object.entries(attributes || {})) node.setAttribute(name, String(value));
    return node;
  }

  function clear(node) {
    while (node.firstChild) node.removeChild(node.firstChild);
  }

  function show(node, visible) {
    node.hidden = !visible;
  }

  const timeFormat = new Intl.DateTimeFormat('zh-CN', {
    timeZone: TIME_ZONE, year: 'numeric', month: '2-digit', day: '2-digit',
    hour: '2-digit', minute: '2-digit', hour12: false,
  });

  function formatTime(ms) {
    if (ms === null || ms === undefined || !Number.isFinite(Number(ms))) return '—';
    return timeFormat.format(new Date(Number(ms)));
  }

  function formatNumber(value) {
    const n = Number(value);
    return Number.isFinite(n) ? n.toLocaleString('zh-CN') : '—';
  }

  function text(value) {
    return value === null || value === undefined || value === '' ? '—' : String(value);
  }

  function setMessage(node, message) {
    node.textContent = message || '';
  }

  // ---- the service ---------------------------------------------------------------------------

  class Refused extends Error {
    constructor(status, message) {
      super(message);
      this.status = status;
    }
  }

  function token() {
    return sessionStorage.getItem(TOKEN_KEY);
  }

  async function request(method, url, body) {
    const headers = { Accept: 'application/json' };
    const current = token();
    if (current && url.startsWith(API)) headers.Authorization = 'Bearer ' + current;
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    let response;
    try {
      response = await fetch(url, {
        method,
        headers,
        body: body === undefined ? undefined : JSON.stringify(body),
        cache: 'no-store',
        credentials: 'omit',
        redirect: 'error',
      });
    } catch (e) {
      throw new Refused(0, '无法连接服务器，请检查网络后重试');
    }
    let data = null;
    try {
      data = await response.json();
    } catch (e) {
      data = null;
    }
    if (!response.ok) {
      const message = data && typeof data.message === 'string' && data.message
        ? data.message : '请求失败（' + response.status + '），请稍后再试';
      throw new Refused(response.status, message);
    }
    return data;
  }

  // An operator request: a 403 means the session is gone or was never an operator's, so the
  // console returns to the sign-in with the service's reason.
  async function admin(method, path, body) {
    try {
      return await request(method, API + path, body);
    } catch (e) {
      if (e instanceof Refused && e.status === 403) {
        forget();
        showSignIn(e.message);
      }
      throw e;
    }
  }

  function remember(session) {
    sessionStorage.setItem(TOKEN_KEY, session.token);
    sessionStorage.setItem(OPERATOR_KEY, JSON.stringify(session.operator || {}));
  }

  function forget() {
    sessionStorage.removeItem(TOKEN_KEY);
    sessionStorage.removeItem(OPERATOR_KEY);
  }

  function operator() {
    try {
      return JSON.parse(sessionStorage.getItem(OPERATOR_KEY) || '{}') || {};
    } catch (e) {
      return {};
    }
  }

  // ---- sign-in -------------------------------------------------------------------------------

  let codeTimer = null;

  function signInMode() {
    const checked = document.querySelector('input[name="mode"]:checked');
    return checked ? checked.value : 'password';
  }

  function applyMode() {
    const byCode = signInMode() === 'code';
    show($('password-row'), !byCode);
    show($('code-row'), byCode);
    $('signin-password').required = !byCode;
    $('signin-code').required = byCode;
    setMessage($('signin-error'), '');
  }

  function showSignIn(message) {
    show($('console'), false);
    show($('who'), false);
    show($('signin'), true);
    $('signin-password').value = '';
    $('signin-code').value = '';
    setMessage($('signin-status'), '');
    setMessage($('signin-error'), message || '');
    $('signin-phone').focus();
  }

  function startCodeCountdown() {
    const button = $('send-code');
    let left = 60;
    button.disabled = true;
    button.textContent = '重新获取（' + left + '）';
    codeTimer = setInterval(() => {
      left -= 1;
      if (left <= 0) {
        clearInterval(codeTimer);
        codeTimer = null;
        button.disabled = false;
        button.textContent = '获取验证码';
      } else {
        button.textContent = '重新获取（' + left + '）';
      }
    }, 1000);
  }

  async function sendCode() {
    const phone = $('signin-phone').value.trim();
    setMessage($('signin-error'), '');
    setMessage($('signin-status'), '');
    if (!phone) {
      setMessage($('signin-error'), '请输入手机号');
      $('signin-phone').focus();
      return;
    }
    const button = $('send-code');
    button.disabled = true;
    try {
      await request('POST', '/api/auth/send-login-code', { phone });
      setMessage($('signin-status'), '验证码已发送');
      startCodeCountdown();
      $('signin-code').focus();
    } catch (e) {
      button.disabled = false;
      setMessage($('signin-error'), e.message);
    }
  }

  async function signIn(event) {
    event.preventDefault();
    const phone = $('signin-phone').value.trim();
    const byCode = signInMode() === 'code';
    const secret = (byCode ? $('signin-code') : $('signin-password')).value;
    setMessage($('signin-error'), '');
    if (!phone) {
      setMessage($('signin-error'), '请输入手机号');
      $('signin-phone').focus();
      return;
    }
    if (!secret) {
      setMessage($('signin-error'), byCode ? '请输入验证码' : '请输入密码');
      (byCode ? $('signin-code') : $('signin-password')).focus();
      return;
    }
    const submit = $('signin-submit');
    submit.disabled = true;
    try {
      const body = byCode ? { phone, code: secret.trim() } : { phone, password: secret };
      const session = await request('POST', API + '/session', body);
      remember(session);
      showConsole();
    } catch (e) {
      setMessage($('signin-error'), e.message);
    } finally {
      submit.disabled = false;
    }
  }

  async function signOut() {
    try {
      await request('DELETE', API + '/session');
    } catch (e) {
      // The session may have ended already; the console forgets it either way.
    }
    forget();
    showSignIn('');
  }

  // ---- the console ---------------------------------------------------------------------------

  function showConsole() {
    show($('signin'), false);
    show($('console'), true);
    const me = operator();
    $('who-name').textContent = '运营人员：' + (me.nickname || me.phone || '');
    show($('who'), true);
    record = null;
    usersLoaded = false;
    show($('user-record'), false);
    show($('user-list'), true);
    selectTab('overview', false);
    loadStats();
  }

  const tabs = ['overview', 'users'];

  function selectTab(name, focus) {
    for (const other of tabs) {
      const tab = $('tab-' + other);
      const selected = other === name;
      tab.setAttribute('aria-selected', selected ? 'true' : 'false');
      tab.tabIndex = selected ? 0 : -1;
      show($('panel-' + other), selected);
    }
    if (focus) $('tab-' + name).focus();
    if (name === 'users' && !usersLoaded) loadUsers();
  }

  function onTabKey(event) {
    const index = tabs.indexOf(event.currentTarget.id.slice(4));
    let next = null;
    if (event.key === 'ArrowRight') next = (index + 1) % tabs.length;
    else if (event.key === 'ArrowLeft') next = (index + tabs.length - 1) % tabs.length;
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = tabs.length - 1;
    if (next === null) return;
    event.preventDefault();
    selectTab(tabs[next], true);
  }

  // ---- figures -------------------------------------------------------------------------------

  const figureNames = [
    ['accounts', '账号总数'],
    ['activeDay', '近 1 天活跃'],
    ['activeWeek', '近 7 天活跃'],
    ['tasks', '任务'],
    ['notes', '笔记'],
    ['liveStreams', '实时连接'],
    ['quotaExhausted', '短信额度用尽'],
  ];

  async function loadStats() {
    const button = $('stats-refresh');
    button.disabled = true;
    setMessage($('stats-error'), '');
    try {
      const stats = await admin('GET', '/stats');
      renderFigures(stats);
      renderSignups(stats.newAccounts || []);
      renderSms(stats.sms || []);
    } catch (e) {
      setMessage($('stats-error'), e.message);
    } finally {
      button.disabled = false;
    }
  }

  function renderFigures(stats) {
    const box = $('figures');
    clear(box);
    for (const [key, name] of figureNames) {
      const item = el('dl', null, 'figure');
      item.id = 'figure-' + key;
      item.appendChild(el('dt', name));
      item.appendChild(el('dd', formatNumber(stats[key])));
      box.appendChild(item);
    }
  }

  function shortDay(day) {
    const parts = String(day).split('-');
    return parts.length === 3 ? Number(parts[1]) + '/' + Number(parts[2]) : String(day);
  }

  // A bar chart of days: series are drawn side by side within each day.
  function barChart(container, titleId, days, series) {
    clear(container);
    const width = 600;
    const height = 200;
    const left = 34;
    const bottom = 22;
    const top = 10;
    const plotWidth = width - left - 6;
    const plotHeight = height - top - bottom;
    let largest = 0;
    for (const day of days) for (const s of series) largest = Math.max(largest, Number(day[s.key]) || 0);
    const scaleTop = Math.max(1, Math.ceil(largest * 1.1));
    const chart = svg('svg', { viewBox: '0 0 ' + width + ' ' + height, role: 'img', 'aria-labelledby': titleId });
    chart.appendChild(svg('line', { x1: left, y1: top + plotHeight, x2: width - 6, y2: top + plotHeight, class: 'axis' }));
    for (const fraction of [0, 0.5, 1]) {
      const value = Math.round(scaleTop * fraction);
      const y = top + plotHeight - (value / scaleTop) * plotHeight;
      const label = svg('text', { x: left - 4, y: y + 3, 'text-anchor': 'end', class: 'label' });
      label.textContent = String(value);
      chart.appendChild(label);
      if (fraction > 0) chart.appendChild(svg('line', { x1: left, y1: y, x2: width - 6, y2: y, class: 'axis' }));
    }
    const slot = days.length ? plotWidth / days.length : plotWidth;
    const barWidth = Math.max(1, (slot * 0.75) / series.length);
    days.forEach((day, i) => {
      series.forEach((s, j) => {
        const value = Number(day[s.key]) || 0;
        const h = (value / scaleTop) * plotHeight;
        const bar = svg('rect', {
          x: left + i * slot + slot * 0.125 + j * barWidth,
          y: top + plotHeight - h,
          width: barWidth,
          height: Math.max(h, 0),
          class: s.className,
        });
        const tip = svg('title');
        tip.textContent = String(day.day) + ' ' + s.name + '：' + value;
        bar.appendChild(tip);
        chart.appendChild(bar);
      });
      if (i % 5 === 0 || i === days.length - 1) {
        const label = svg('text', {
          x: left + i * slot + slot / 2, y: height - 6, 'text-anchor': 'middle', class: 'label',
        });
        label.textContent = shortDay(day.day);
        chart.appendChild(label);
      }
    });
    container.appendChild(chart);

    if (series.length > 1) {
      const legend = el('div', null, 'legend');
      for (const s of series) {
        const item = el('span');
        item.appendChild(el('span', null, 'swatch ' + s.swatch));
        item.appendChild(document.createTextNode(s.name));
        legend.appendChild(item);
      }
      container.appendChild(legend);
    }

    // The same figures as a table, for screen readers and for reading exact values.
    const details = el('details');
    details.appendChild(el('summary', '查看数据'));
    const table = el('table');
    const head = el('tr');
    head.appendChild(el('th', '日期'));
    for (const s of series) head.appendChild(el('th', s.name));
    for (const cell of head.children) cell.scope = 'col';
    const thead = el('thead');
    thead.appendChild(head);
    table.appendChild(thead);
    const body = el('tbody');
    for (const day of days) {
      const row = el('tr');
      row.appendChild(el('td', day.day));
      for (const s of series) row.appendChild(el('td', formatNumber(day[s.key])));
      body.appendChild(row);
    }
    table.appendChild(body);
    const scroll = el('div', null, 'scroll');
    scroll.appendChild(table);
    details.appendChild(scroll);
    container.appendChild(details);
  }

  function renderSignups(days) {
    barChart($('chart-signups'), 'chart-signups-title', days,
      [{ key: 'count', name: '新增账号', className: 'bar-count', swatch: 'sent' }]);
  }

  function renderSms(days) {
    barChart($('chart-sms'), 'chart-sms-title', days, [
      { key: 'sent', name: '发送', className: 'bar-sent', swatch: 'sent' },
      { key: 'failed', name: '失败', className: 'bar-failed', swatch: 'failed' },
    ]);
  }

  // ---- users ---------------------------------------------------------------------------------

  let usersLoaded = false;
  const listState = { q: '', sort: 'signup', page: 1, pages: 1 };

  function statusTag(disabled) {
    return el('span', disabled ? '已停用' : '正常', 'tag ' + (disabled ? 'off' : 'on'));
  }

  function emptyRow(tbody, columns, message) {
    const row = el('tr');
    const cell = el('td', message, 'empty');
    cell.colSpan = columns;
    row.appendChild(cell);
    tbody.appendChild(row);
  }

  async function loadUsers() {
    usersLoaded = true;
    setMessage($('users-error'), '');
    const query = new URLSearchParams({ q: listState.q, page: String(listState.page), sort: listState.sort });
    try {
      const data = await admin('GET', '/users?' + query.toString());
      renderUsers(data);
    } catch (e) {
      setMessage($('users-error'), e.message);
    }
  }

  function renderUsers(data) {
    const tbody = $('users-table').tBodies[0];
    clear(tbody);
    const users = Array.isArray(data.users) ? data.users : [];
    for (const user of users) {
      const row = el('tr');
      row.appendChild(el('td', user.id));
      row.appendChild(el('td', text(user.phone)));
      row.appendChild(el('td', text(user.nickname)));
      row.appendChild(el('td', formatTime(user.createdAt)));
      row.appendChild(el('td', formatTime(user.lastActiveAt)));
      const state = el('td');
      state.appendChild(statusTag(Boolean(user.disabled)));
      row.appendChild(state);
      const action = el('td');
      const open = el('button', '查看');
      open.type = 'button';
      open.setAttribute('aria-label', '查看用户 ' + text(user.nickname) + '（ID ' + user.id + '）');
      open.addEventListener('click', () => openRecord(user.id));
      action.appendChild(open);
      row.appendChild(action);
      tbody.appendChild(row);
    }
    if (!users.length) emptyRow(tbody, 7, listState.q ? '没有找到匹配的用户' : '暂无用户');
    const total = Number(data.total) || 0;
    const pageSize = Number(data.pageSize) || 50;
    listState.page = Number(data.page) || listState.page;
    listState.pages = Math.max(1, Math.ceil(total / pageSize));
    $('users-summary').textContent = '共 ' + formatNumber(total) + ' 个用户';
    $('page-info').textContent = '第 ' + listState.page + ' / ' + listState.pages + ' 页';
    $('page-prev').disabled = listState.page <= 1;
    $('page-next').disabled = listState.page >= listState.pages;
  }

  function search(event) {
    if (event.type === 'submit') event.preventDefault();
    listState.q = $('search-q').value.trim();
    listState.sort = $('search-sort').value;
    listState.page = 1;
    loadUsers();
  }

  function turnPage(delta) {
    const next = listState.page + delta;
    if (next < 1 || next > listState.pages) return;
    listState.page = next;
    loadUsers();
  }

  // ---- a user's record -----------------------------------------------------------------------

  let record = null;

  function showList() {
    record = null;
    show($('user-record'), false);
    show($('user-list'), true);
    loadUsers();
  }

  async function openRecord(id) {
    show($('user-list'), false);
    show($('user-record'), true);
    show($('record-body'), false);
    setMessage($('record-error'), '');
    setMessage($('record-status'), '');
    $('record-title').textContent = '用户资料';
    $('record-title').focus();
    try {
      renderRecord(await admin('GET', '/users/' + encodeURIComponent(id)));
    } catch (e) {
      setMessage($('record-error'), e.message);
    }
  }

  const auditNames = {
    nickname: '昵称',
    sms_quota: '短信额度',
    disabled: '账号状态',
    sessions: '登录会话',
  };

  function auditValue(field, value) {
    if (value === null || value === undefined || value === '') return '—';
    if (field === 'disabled' && (value === 'true' || value === true)) return '已停用';
    if (field === 'disabled' && (value === 'false' || value === false)) return '正常';
    return String(value);
  }

  function field(list, name, value) {
    const item = el('div');
    item.appendChild(el('dt', name));
    const dd = el('dd');
    if (value instanceof Node) dd.appendChild(value);
    else dd.textContent = text(value);
    item.appendChild(dd);
    list.appendChild(item);
  }

  function renderRecord(data) {
    const user = data.user || {};
    record = user;
    $('record-title').textContent = '用户资料：' + text(user.nickname);
    const list = $('record-fields');
    clear(list);
    field(list, 'ID', user.id);
    field(list, '昵称', user.nickname);
    field(list, '手机号', user.phone);
    field(list, '短信提醒手机号', user.smsPhone);
    field(list, '短信额度', formatNumber(user.smsQuota));
    field(list, '已用短信', formatNumber(user.smsUsed));
    field(list, '状态', statusTag(Boolean(user.disabled)));
    field(list, '注册时间', formatTime(user.createdAt));
    field(list, '最近活跃', formatTime(user.lastActiveAt));
    field(list, '任务数', formatNumber(user.tasks));
    field(list, '笔记数', formatNumber(user.notes));

    $('edit-nickname').value = user.nickname || '';
    $('edit-quota').value = user.smsQuota === undefined || user.smsQuota === null ? '' : String(user.smsQuota);
    $('toggle-disabled').textContent = user.disabled ? '启用账号' : '停用账号';
    $('toggle-disabled').classList.toggle('danger', !user.disabled);

    const collaborators = $('collaborators-table').tBodies[0];
    clear(collaborators);
    for (const c of user.collaborators || []) {
      const row = el('tr');
      row.appendChild(el('td', c.id));
      row.appendChild(el('td', text(c.nickname)));
      row.appendChild(el('td', text(c.phone)));
      collaborators.appendChild(row);
    }
    if (!(user.collaborators || []).length) emptyRow(collaborators, 3, '没有协作者');

    const sessions = $('sessions-table').tBodies[0];
    clear(sessions);
    for (const s of user.sessions || []) {
      const row = el('tr');
      row.appendChild(el('td', formatTime(s.createdAt)));
      row.appendChild(el('td', formatTime(s.expiresAt)));
      sessions.appendChild(row);
    }
    if (!(user.sessions || []).length) emptyRow(sessions, 2, '没有登录中的会话');
    $('end-sessions').disabled = !(user.sessions || []).length;

    const audit = $('audit-table').tBodies[0];
    clear(audit);
    for (const a of data.audit || []) {
      const row = el('tr');
      const who = a.operator || {};
      row.appendChild(el('td', formatTime(a.at)));
      row.appendChild(el('td', text(who.nickname || who.phone)));
      row.appendChild(el('td', auditNames[a.field] || text(a.field)));
      row.appendChild(el('td', auditValue(a.field, a.old)));
      row.appendChild(el('td', auditValue(a.field, a.new)));
      audit.appendChild(row);
    }
    if (!(data.audit || []).length) emptyRow(audit, 5, '暂无操作记录');
    show($('record-body'), true);
  }

  let busy = false;

  // One edit at a time: a second press while the first is on its way would write a second audit row.
  async function change(body, done) {
    if (!record || busy) return;
    busy = true;
    setMessage($('record-error'), '');
    setMessage($('record-status'), '');
    try {
      renderRecord(await admin('PATCH', '/users/' + encodeURIComponent(record.id), body));
      setMessage($('record-status'), done);
    } catch (e) {
      setMessage($('record-error'), e.message);
    } finally {
      busy = false;
    }
  }

  function saveNickname(event) {
    event.preventDefault();
    change({ nickname: $('edit-nickname').value.trim() }, '昵称已保存');
  }

  function saveQuota(event) {
    event.preventDefault();
    const raw = $('edit-quota').value.trim();
    if (!/^\d+$/.test(raw)) {
      setMessage($('record-status'), '');
      setMessage($('record-error'), '短信额度须为 0 到 100000 之间的整数');
      $('edit-quota').focus();
      return;
    }
    change({ sms_quota: Number(raw) }, '短信额度已保存');
  }

  // A modal question; resolves true only when the operator confirms.
  function confirmAction(title, message, confirmText) {
    const dialog = $('confirm');
    $('confirm-title').textContent = title;
    $('confirm-text').textContent = message;
    $('confirm-ok').textContent = confirmText;
    return new Promise((resolve) => {
      const finish = (answer) => {
        $('confirm-ok').removeEventListener('click', ok);
        $('confirm-cancel').removeEventListener('click', cancel);
        dialog.removeEventListener('close', cancel);
        if (dialog.open) dialog.close();
        resolve(answer);
      };
      const ok = () => finish(true);
      const cancel = () => finish(false);
      $('confirm-ok').addEventListener('click', ok);
      $('confirm-cancel').addEventListener('click', cancel);
      dialog.addEventListener('close', cancel);
      dialog.showModal();
      $('confirm-cancel').focus();
    });
  }

  async function toggleDisabled() {
    if (!record) return;
    const disable = !record.disabled;
    const name = text(record.nickname) + '（' + text(record.phone) + '）';
    const confirmed = await confirmAction(
      disable ? '停用账号' : '启用账号',
      disable ? '停用后，' + name + ' 的全部会话将立即结束，且无法再登录。确定停用吗？'
        : '启用后，' + name + ' 可以重新登录。确定启用吗？',
      disable ? '确认停用' : '确认启用');
    if (!confirmed) {
      $('toggle-disabled').focus();
      return;
    }
    await change({ disabled: disable }, disable ? '账号已停用' : '账号已启用');
    $('toggle-disabled').focus();
  }

  async function endSessions() {
    if (!record || busy) return;
    const id = record.id;
    const confirmed = await confirmAction('结束全部会话',
      '将结束 ' + text(record.nickname) + ' 在所有设备上的登录，对方需要重新登录。确定继续吗？', '确认结束');
    if (!confirmed) {
      $('end-sessions').focus();
      return;
    }
    setMessage($('record-error'), '');
    setMessage($('record-status'), '');
    busy = true;
    try {
      const result = await admin('POST', '/users/' + encodeURIComponent(id) + '/end-sessions');
      renderRecord(await admin('GET', '/users/' + encodeURIComponent(id)));
      setMessage($('record-status'), '已结束 ' + formatNumber(result && result.ended) + ' 个会话');
    } catch (e) {
      setMessage($('record-error'), e.message);
    } finally {
      busy = false;
    }
    $('end-sessions').focus();
  }

  // ---- start ---------------------------------------------------------------------------------

  function start() {
    for (const radio of document.querySelectorAll('input[name="mode"]')) radio.addEventListener('change', applyMode);
    $('signin-form').addEventListener('submit', signIn);
    $('send-code').addEventListener('click', sendCode);
    $('sign-out').addEventListener('click', signOut);
    for (const name of tabs) {
      const tab = $('tab-' + name);
      tab.addEventListener('click', () => selectTab(name, false));
      tab.addEventListener('keydown', onTabKey);
    }
    $('stats-refresh').addEventListener('click', loadStats);
    $('search-form').addEventListener('submit', search);
    $('search-sort').addEventListener('change', search);
    $('page-prev').addEventListener('click', () => turnPage(-1));
    $('page-next').addEventListener('click', () => turnPage(1));
    $('record-back').addEventListener('click', showList);
    $('nickname-form').addEventListener('submit', saveNickname);
    $('quota-form').addEventListener('submit', saveQuota);
    $('toggle-disabled').addEventListener('click', toggleDisabled);
    $('end-sessions').addEventListener('click', endSessions);
    applyMode();
    if (token()) showConsole();
    else showSignIn('');
  }

  start();
})();
