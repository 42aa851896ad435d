// Picture path: a conversion pass (captured frame -> RGB intermediate of the
// frame's size) and a scale pass (intermediate -> destination rectangle, with
// the scaling filter and the output transfer). Compiled at run time with
// D3DCompile, strict, shader model 4.0, so that any D3D10-class GPU runs it.
// Every texture read is Load or SampleLevel: no gradients, so branches on
// per-pixel values are always legal.

cbuffer C : register(b0) {
    float yOff, yScale, cScale, matrixId;  // range and matrix of the signal
    float2 srcSize, dstSize;               // pixels
    float lod, sharp, field, outMode;
    float transfer, peak, cMid, pad;
};

Texture2D t0 : register(t0);
Texture2D t1 : register(t1);
SamplerState sl : register(s0);  // linear, clamp
SamplerState sp : register(s1);  // point, clamp (bound, unused)

struct V {
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
};

// One triangle twice the viewport's size: no vertex buffer, no diagonal seam.
V vs(uint id : SV_VertexID) {
    V o;
    o.uv = float2((id << 1) & 2, id & 2);
    o.pos = float4(o.uv.x * 2 - 1, 1 - o.uv.y * 2, 0, 1);
    return o;
}

// ---- conversion pass -------------------------------------------------------

// c = (Cb, Cr), both still in code-value units of the texture.
float3 ycbcr(float y, float2 c) {
    y = (y - yOff) * yScale;
    c = (c - cMid) * cScale;
    // (Cr->R, Cb->G, Cr->G, Cb->B) from Kr/Kb of BT.601, BT.709, BT.2020.
    float4 k = matrixId < 0.5 ? float4(1.402, 0.344136, 0.714136, 1.772)
             : matrixId < 1.5 ? float4(1.5748, 0.1873, 0.4681, 1.8556)
                              : float4(1.4746, 0.16455, 0.57135, 1.8814);
    return saturate(y + float3(k.x * c.y, -k.y * c.x - k.z * c.y, k.w * c.x));
}

// 4:2:0 chroma sits on even luma columns and halfway between two luma rows
// (MPEG-2/H.264 siting): chroma texel centre j+0.5 is luma column 2j and
// luma row 2j+0.5. The linear sampler interpolates between the sites and its
// clamp repeats the edge samples.
float3 nv12(int2 p) {
    float2 chroma = floor((srcSize + 1) * 0.5);  // plane size, rounded up
    float2 uv = (float2(p) * 0.5 + float2(0.5, 0.25)) / chroma;
    return ycbcr(t0.Load(int3(p, 0)).r, t1.SampleLevel(sl, uv, 0).rg);
}

// One texel holds two pixels, (Y0, U, Y1, V). An odd pixel lies between its
// texel's chroma and the next one's; the last texel has no next, so the
// column is clamped (Load outside the texture would give zeros).
float3 yuv422(int2 p, bool uyvy) {
    int last = ((int(srcSize.x) + 1) >> 1) - 1;
    int x = p.x >> 1;
    float4 t = t0.Load(int3(x, p.y, 0));
    float4 n = t0.Load(int3(min(x + 1, last), p.y, 0));
    if (uyvy) {  // (U, Y0, V, Y1)
        t = t.grab;
        n = n.grab;
    }
    bool odd = (p.x & 1) != 0;
    return ycbcr(odd ? t.z : t.x, odd ? 0.5 * (t.yw + n.yw) : t.yw);
}

// RGB takes the luma range: a limited-range RGB signal is expanded alike.
float3 bgra(int2 p) {
    return saturate((t0.Load(int3(p, 0)).rgb - yOff) * yScale);
}

// Deinterlacing keeps the rows of one field and rebuilds each row of the
// other from its neighbours. Returns the two rows to average (equal when the
// row is kept or has one neighbour only). The clamp covers a 1-row frame.
int2 rows(int y) {
    if (field < 0 || (y & 1) == int(field))
        return int2(y, y);
    int last = int(srcSize.y) - 1;
    int2 r = int2(y > 0 ? y - 1 : y + 1, y < last ? y + 1 : y - 1);
    return clamp(r, 0, last);
}

// format is a literal at every call: the compiler inlines and folds it.
float3 convert(int2 p, int format) {
    if (format == 0)
        return nv12(p);
    if (format == 3)
        return bgra(p);
    return yuv422(p, format == 2);
}

float4 converted(float4 pos, int format) {
    int2 p = int2(pos.xy);
    int2 r = rows(p.y);
    float3 c = convert(int2(p.x, r.x), format);
    [branch] if (r.y != r.x)
        c = 0.5 * (c + convert(int2(p.x, r.y), format));
    return float4(c, 1);
}

float4 ps_nv12(V v) : SV_Target { return converted(v.pos, 0); }
float4 ps_yuy2(V v) : SV_Target { return converted(v.pos, 1); }
float4 ps_uyvy(V v) : SV_Target { return converted(v.pos, 2); }
float4 ps_bgra(V v) : SV_Target { return converted(v.pos, 3); }

// ---- scale pass ------------------------------------------------------------

float3 tap(float x, float y) {
    return t0.SampleLevel(sl, float2(x, y), 0).rgb;
}

// Integer enlargement look at any factor: each source texel is a flat block
// and only a band one output pixel wide at its edges is blended.
float3 sharp_bilinear(float2 uv) {
    float2 texel = uv * srcSize;
    float2 fl = floor(texel);
    float2 d = texel - fl - 0.5;
    float2 s = max(dstSize / srcSize, 1);
    float2 range = 0.5 - 0.5 / s;
    float2 f = (d - clamp(d, -range, range)) * s + 0.5;
    return tap((fl.x + f.x) / srcSize.x, (fl.y + f.y) / srcSize.y);
}

// Catmull-Rom: the two middle weights of each axis are positive, so one
// bilinear tap between those texels gives both; 3x3 taps instead of 4x4.
float3 catmull_rom(float2 uv) {
    float2 s = uv * srcSize;
    float2 c1 = floor(s - 0.5) + 0.5;
    float2 f = s - c1;
    float2 w0 = f * (-0.5 + f * (1 - 0.5 * f));
    float2 w1 = 1 + f * f * (-2.5 + 1.5 * f);
    float2 w2 = f * (0.5 + f * (2 - 1.5 * f));
    float2 w3 = f * f * (-0.5 + 0.5 * f);
    float2 w12 = w1 + w2;
    float2 a = (c1 - 1) / srcSize, b = (c1 + w2 / w12) / srcSize, e = (c1 + 2) / srcSize;
    float3 c = (tap(a.x, a.y) * w0.x + tap(b.x, a.y) * w12.x + tap(e.x, a.y) * w3.x) * w0.y
             + (tap(a.x, b.y) * w0.x + tap(b.x, b.y) * w12.x + tap(e.x, b.y) * w3.x) * w12.y
             + (tap(a.x, e.y) * w0.x + tap(b.x, e.y) * w12.x + tap(e.x, e.y) * w3.x) * w3.y;
    return saturate(c);
}

// SMPTE ST 2084 to nits.
float3 pq(float3 e) {
    float3 p = pow(max(e, 0), 1 / 78.84375);
    return 10000 * pow(max(p - 0.8359375, 0) / (18.8515625 - 18.6875 * p), 1 / 0.1593017578125);
}

// BT.2100 HLG as a 1000-nit display shows it (system gamma 1.2).
float3 hlg(float3 e) {
    e = max(e, 0);
    float3 lin = e <= 0.5 ? e * e / 3 : (exp((e - 0.55991073) / 0.17883277) + 0.28466892) / 12;
    float ys = dot(lin, float3(0.2627, 0.6780, 0.0593));
    return 1000 * lin * pow(max(ys, 1e-6), 0.2);
}

// SDR signals pass as they are. HDR becomes linear BT.709 light, unclamped
// so that scRGB keeps colours outside BT.709; for an SDR display it is tone
// mapped on luminance (hue and saturation survive highlights) and pulled
// toward grey of the same luminance until it fits.
float3 output(float3 e) {
    if (outMode < 0.5)
        return e;
    float3 nits;
    if (transfer < 1.5)
        nits = pq(e);
    else
        nits = hlg(e);
    float3 lin = mul(float3x3(1.6605, -0.5876, -0.0728,
                              -0.1246, 1.1329, -0.0083,
                              -0.0182, -0.1006, 1.1187), nits);
    if (outMode > 1.5)
        return lin / 80;  // scRGB: 1.0 = 80 nits
    float3 x = max(lin / 203, 0);  // 203 nits reference white -> 1.0
    float l = dot(x, float3(0.2126, 0.7152, 0.0722));
    float lm = l * (1 + l / (peak * peak)) / (1 + l);  // extended Reinhard
    if (l > 0)
        x *= lm / l;
    float mx = max(x.r, max(x.g, x.b));
    if (mx > 1)
        x = lerp(lm.xxx, x, saturate((1 - lm) / max(mx - lm, 1e-4)));
    return pow(saturate(x), 1 / 2.2);
}

float4 ps_scale(V v) : SV_Target {
    float3 c;
    [branch] if (lod > 0.001)
        c = t0.SampleLevel(sl, v.uv, lod).rgb;
    else if (sharp > 0.5)
        c = sharp_bilinear(v.uv);
    else
        c = catmull_rom(v.uv);
    return float4(output(c), 1);
}
