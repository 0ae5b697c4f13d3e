// The compass dial: north up, the swing plane as a line through the centre (angles counted
// counter-clockwise from east, as the console does), the trail of the last hours fading out, and
// the theory's line for the given latitude, dashed, and a dot on the ring at each end of the plane the
// swing started in.
'use strict';
function drawDial(canvas, opts) {
  const dpr = window.devicePixelRatio || 1;
  const size = Math.min(canvas.clientWidth, canvas.clientHeight || canvas.clientWidth);
  if (canvas.width !== Math.round(size * dpr)) {
    canvas.width = Math.round(size * dpr);
    canvas.height = Math.round(size * dpr);
  }
  const g = canvas.getContext('2d');
  g.setTransform(dpr, 0, 0, dpr, 0, 0);
  const c = size / 2, r = size * 0.42;
  const dark = opts.dark;
  g.clearRect(0, 0, size, size);
  g.lineWidth = Math.max(1, size / 300);
  g.strokeStyle = dark ? '#888' : '#555';
  g.beginPath();
  g.arc(c, c, r, 0, 2 * Math.PI);
  g.stroke();
  for (let d = 0; d < 360; d += 10) {
    const a = (d * Math.PI) / 180, l = d % 90 === 0 ? 0.9 : d % 30 === 0 ? 0.94 : 0.97;
    g.beginPath();
    g.moveTo(c + r * l * Math.cos(a), c - r * l * Math.sin(a));
    g.lineTo(c + r * Math.cos(a), c - r * Math.sin(a));
    g.stroke();
  }
  g.fillStyle = dark ? '#ddd' : '#222';
  g.font = `${Math.round(size / 18)}px sans-serif`;
  g.textAlign = 'center';
  g.textBaseline = 'middle';
  const lr = r + size / 22;
  [['N', 90], ['E', 0], ['S', 270], ['W', 180]].forEach(([t, d]) => {
    const a = (d * Math.PI) / 180;
    g.fillText(t, c + lr * Math.cos(a), c - lr * Math.sin(a));
  });
  const plane = (deg, width, color, dash, alpha) => {
    const a = (deg * Math.PI) / 180, dx = r * 0.95 * Math.cos(a), dy = r * 0.95 * Math.sin(a);
    g.save();
    g.globalAlpha = alpha;
    g.strokeStyle = color;
    g.lineWidth = width;
    g.setLineDash(dash);
    g.beginPath();
    g.moveTo(c - dx, c + dy);
    g.lineTo(c + dx, c - dy);
    g.stroke();
    g.restore();
  };
  if (opts.start != null) {
    const a = (opts.start * Math.PI) / 180;
    g.fillStyle = dark ? '#6d6' : '#2a2';
    [1, -1].forEach((k) => {
      g.beginPath();
      g.arc(c + k * r * Math.cos(a), c - k * r * Math.sin(a), Math.max(3, size / 70), 0, 2 * Math.PI);
      g.fill();
    });
  }
  const trail = opts.trail || [];
  trail.forEach((deg, i) => plane(deg, Math.max(1, size / 250), dark ? '#6cf' : '#38a', [], 0.05 + (0.35 * i) / trail.length));
  if (opts.theory != null) plane(opts.theory, Math.max(1, size / 200), dark ? '#fc6' : '#c70', [size / 40, size / 60], 0.9);
  if (opts.angle != null) plane(opts.angle, Math.max(2, size / 60), opts.stale ? '#999' : dark ? '#fff' : '#c00', [], 1);
  g.fillStyle = dark ? '#fff' : '#333';
  g.beginPath();
  g.arc(c, c, size / 60, 0, 2 * Math.PI);
  g.fill();
}
