// Interface progress bar: the bar fills from the left edge (texture u 0) to u =
// progressbarIntensity (0..1) in meshColor; the empty rest shows the vertex colour dimmed.

#ifdef GL_ES
precision mediump float;
#endif

varying vec2 vUv;
varying vec4 vColor;

#ifdef VERTEX_SHADER
// Full precision for positions, as in model.shader: mediump would move vertices that lie far
// from the origin by up to half a unit.
precision highp float;
attribute vec3 vertPos;
attribute vec2 texCoords0;
attribute vec4 vertColor;

uniform mat4 projMat;
uniform mat4 viewMat;
uniform mat4 worldMat;

// Where a vertex lies seen from the camera, worked out from the camera's place rather than the
// world's origin, as in model.shader: far out, the world and view matrices applied one after the
// other would round each vertex on its own. The camera's place is taken down to a whole 1/1024 m,
// as there, so meshes placed at whole metres meet without a gap.
vec4 viewPosition(vec3 p) {
    vec3 t = viewMat[3].xyz;
    vec3 eye = -vec3(dot(viewMat[0].xyz, t), dot(viewMat[1].xyz, t), dot(viewMat[2].xyz, t));
    eye = floor(eye * 1024.0) / 1024.0;
    vec3 w = worldMat[0].xyz * p.x + worldMat[1].xyz * p.y + worldMat[2].xyz * p.z + (worldMat[3].xyz - eye);
    vec3 rest = viewMat[0].xyz * eye.x + viewMat[1].xyz * eye.y + viewMat[2].xyz * eye.z + t;
    return vec4(viewMat[0].xyz * w.x + viewMat[1].xyz * w.y + viewMat[2].xyz * w.z + rest, 1.0);
}

void main() {
    gl_Position = projMat * viewPosition(vertPos);
    vUv = texCoords0;
    vColor = vertColor * (1.0 / 255.0);
}
#endif

#ifdef FRAGMENT_SHADER
uniform vec4 meshColor;
uniform float progressbarIntensity;

void main() {
    if (vUv.x <= progressbarIntensity)
        gl_FragColor = meshColor;
    else
        gl_FragColor = vec4(vColor.rgb * 0.25, 1.0);
}
#endif
